def f(a, b, c):
    if 0:
        g()
    if 1:
        g()
    else:
        h()
    if a:
        g()
    elif 0:
        h()
    elif b:
        h()
    elif 1:
        i()
    else:
        j()
    if a and b or not c:
        g()
    if not (a or b):
        g()
    return a if b else c
