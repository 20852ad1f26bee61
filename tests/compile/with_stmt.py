def f(a, b):
    with a:
        g()
    with a as x, b as (y, z):
        g(x, y, z)
    for i in a:
        with b:
            if i:
                break
            return i
