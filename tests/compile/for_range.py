def f(n, a):
    for i in range(10):
        g(i)
    for i in range(n):
        g(i)
    for i in range(1, n, 2):
        g(i)
    for i in range(10, 0, -1):
        if i == 5:
            break
        g(i)
    else:
        h()
    for i in range(0, 10, 0):
        g(i)
    for i in range(*a):
        g(i)
    for x, y in a:
        if x:
            continue
        g(y)
    else:
        h()
