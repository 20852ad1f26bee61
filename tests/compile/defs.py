def f(a, b=1, *args, c, d=2, **kw):
    return a
def g(*, k=3):
    return k
def h(a=1, b=2):
    return a
@dec
@dec2(1)
@korrin.bytecode
def decorated():
    pass
lam = lambda x, y=1: x + y
async def co(a):
    return await a
