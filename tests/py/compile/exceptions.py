# try/except/else/finally, the name bound by except, chaining and re-raising.
def classify(x):
    try:
        if x == 0:
            raise ValueError('zero')
        if x == 1:
            raise KeyError('one')
        r = 10 // (x - 2)
    except ValueError as e:
        return 'value', str(e)
    except (KeyError, IndexError) as e:
        return 'lookup', type(e).__name__
    except ZeroDivisionError:
        return 'div'
    else:
        return 'ok', r
    finally:
        pass

print([classify(x) for x in range(4)])

def name_cleared():
    try:
        raise ValueError
    except ValueError as e:
        pass
    try:
        e
    except NameError:
        return 'cleared'
    return 'kept'
print(name_cleared())

def reraise():
    try:
        try:
            raise ValueError('inner')
        except ValueError:
            raise
    except ValueError as e:
        return str(e)
print(reraise())

def chained():
    try:
        try:
            1 / 0
        except ZeroDivisionError:
            raise ValueError('second')
    except ValueError as e:
        return type(e.__context__).__name__

def caused():
    try:
        raise ValueError('a') from KeyError('b')
    except ValueError as e:
        return type(e.__cause__).__name__
print(chained(), caused())

def order(log):
    try:
        log.append('try')
        try:
            log.append('inner')
            raise IndexError
        finally:
            log.append('inner finally')
    except IndexError:
        log.append('caught')
    else:
        log.append('else')
    finally:
        log.append('finally')
    return log
print(order([]))

def in_loop():
    out = []
    for i in range(4):
        try:
            if i % 2:
                raise ValueError(i)
            out.append(i)
        except ValueError as e:
            out.append(-e.args[0])
            continue
        finally:
            out.append('f')
    return out
print(in_loop())

def assertion(x):
    try:
        assert x > 0, 'must be positive'
        assert x
        return 'ok'
    except AssertionError as e:
        return e.args
print(assertion(1), assertion(-1))
