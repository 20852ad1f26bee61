def f():
    try:
        g()
    except ValueError:
        h()
    except (TypeError, KeyError) as e:
        h(e)
    except:
        raise
    else:
        i()
    try:
        return g()
    finally:
        h()
    try:
        g()
    except E as e:
        raise X from e
    finally:
        h()
def loop(it):
    for x in it:
        try:
            if x:
                break
            continue
        finally:
            g()
        try:
            g()
        except E:
            break
    assert it, "empty"
    assert it
