def f(a, b, o):
    a, b = b, a
    x = y = z = []
    a, (b, c), [d] = o
    first, *rest = o
    *init, last = o
    [] = ()
    o.attr += 1
    o[a] *= 2
    o[a:b] = x
    o.attr = o[1:2:3]
    del o.attr, o[a], x
    del (y, z)
    if (n := len(o)) > 1:
        return n
    w = [v for u in o if (v := u)]
    return w, v
