def outer(p, q):
    v = p
    def inner(r):
        nonlocal v
        v = v + r + q
        return v
    def reader():
        return v
    return inner, reader, lambda: p
def glob():
    global G
    G = 1
    return G
def f():
    y = 1
    class C:
        z = y
        def m(self):
            return super().m(1) + y
        def n(self):
            return super()
    return C
