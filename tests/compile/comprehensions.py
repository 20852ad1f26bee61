def f(a, b):
    l = [x * 2 for x in a if x if not x]
    d = {k: v for k, v in a}
    s = {x for x in a for y in x}
    g = (x + y for x in a for y in b if y)
    m = [[y for y in x] for x in a]
    return l, d, s, g, m
