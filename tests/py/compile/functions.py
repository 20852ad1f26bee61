# Parameters, defaults, star arguments, closures and decorators.
def f(a, b=2, *args, c, d='x', **kw):
    return a, b, args, c, d, sorted(kw.items())

print(f(1, c=3))
print(f(1, 5, 6, 7, c=3, e=9, d=4))
print(f(*[1, 2, 3], **{'c': 4, 'z': 5}))
print(f(c=1, *[7]))

def g(*, k=3, m):
    return k, m
print(g(m=1), g(k=2, m=0))

def h(x, y=[]):
    y.append(x)
    return len(y)
print(h(1), h(2), h(3, []))

def counter():
    n = 0
    def inc(step=1):
        nonlocal n
        n += step
        return n
    def get():
        return n
    return inc, get

inc, get = counter()
inc()
inc(5)
print(get())

def capture_param(x):
    return lambda: x * 2
print(capture_param(21)())

def make_adders():
    return [lambda v, i=i: v + i for i in range(3)]
print([a(10) for a in make_adders()])

def deco(tag):
    def wrap(fn):
        def inner(*a, **k):
            return (tag, fn(*a, **k))
        return inner
    return wrap

@deco('outer')
@deco('inner')
def combine(a, b=1):
    return a + b
print(combine(1), combine(1, b=5))

def outer():
    x = 'outer x'
    def middle():
        def inner():
            return x
        return inner
    return middle()()
print(outer())

G = 'global'
def read_global():
    return G
def write_global():
    global G
    G = 'changed'
write_global()
print(read_global())

def keywords(**kw):
    return sorted(kw)
print(keywords(a=1, **{'b': 2}), keywords())

def varargs(*a):
    return a
print(varargs(), varargs(1), varargs(*'ab', *[3]))
