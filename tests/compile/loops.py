def f(a):
    while True:
        if g():
            break
    while 0:
        g()
    else:
        h()
    while a:
        a -= 1
        if a == 3:
            continue
    else:
        h()
    for x in a:
        for y in x:
            if y:
                break
        else:
            continue
        break
