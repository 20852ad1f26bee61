# Displays and targets of one item with a trailing comma keep their node's single child.
def f(a, b):
    t = (a,)
    l = [a,]
    (x,) = b
    [y,] = b
    z, = b
    del (x,)
    for (i,) in b:
        pass
    return t, l, [a], [a, b], (a, b), [i for i in b]
