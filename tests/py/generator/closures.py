# Closures and generators together: cells captured by generators, nonlocal across
# suspension, loop variables, closures with many cells (argument arrays off the C stack).

def make_counter():
    count = 0

    def step():
        nonlocal count
        count += 1
        return count

    def gen():
        nonlocal count
        while count < 5:
            count += 10
            yield count

    return step, gen


step, gen = make_counter()
print(step(), step())
print(list(gen()), step())


# a generator that is itself a closure over its arguments
def producer(prefix):
    def items(n):
        for i in range(n):
            yield prefix + str(i)
    return items


print(list(producer("p")(3)), list(producer("q")(2)))


# loop variables captured by closures made inside a generator
def makers():
    for i in range(3):
        yield lambda: i


fs = list(makers())
print([f() for f in fs])  # late binding: all see the last value


def makers_bound():
    for i in range(3):
        yield lambda i=i: i


print([f() for f in makers_bound()])


def makers_cell():
    for i in range(3):
        def mk(j):
            return lambda: j
        yield mk(i)


print([f() for f in makers_cell()])

# comprehension variables are their own scope
i = "module"
print([lambda: i for i in range(2)][0](), i)


# nonlocal updated while a generator is suspended
def watcher():
    state = {"n": 0}
    seen = 0

    def bump():
        nonlocal seen
        seen += 1

    def watch():
        while True:
            yield seen

    return bump, watch()


bump, w = watcher()
print(next(w))
bump()
bump()
print(next(w))


# closures capturing many cells, called with several arguments
def many(a, b, c, d, e):
    def f(x, y, z=0):
        return a + b + c + d + e + x + y + z
    return f


f = many(1, 2, 3, 4, 5)
print(f(10, 20), f(10, 20, 30), f(x=1, y=2, z=3), f(1, y=2))


# a closure reaches its function's attributes
def named():
    v = 1

    def inner_name():
        return v
    return inner_name


print(named().__name__)


# closures in generator expressions capture the enclosing function's variables
def scale_all(items, k):
    return list(x * k for x in items)


print(scale_all([1, 2, 3], 4))


# recursion through a closure
def make_fact():
    def fact(n):
        return 1 if n <= 1 else n * fact(n - 1)
    return fact


print(make_fact()(12))


# cells deleted and re-bound
def rebind():
    x = 1

    def get():
        return x
    r1 = get()
    x = 2
    r2 = get()
    del x
    try:
        get()
    except NameError:
        r3 = "unbound"
    return r1, r2, r3


print(rebind())


# a generator capturing a cell of a generator
def outer_gen():
    total = 0

    def add(v):
        nonlocal total
        total += v

    for i in range(4):
        add(i)
        yield total


print(list(outer_gen()))


# A bound method names its instance and its function.
class Counter:
    def __init__(self):
        self.n = 0

    def bump(self, by=1):
        self.n += by
        return self.n


c = Counter()
m = c.bump
print(m.__self__ is c, m.__func__ is Counter.bump, m.__func__(c, 5), m.__name__, c.n)
callbacks = [c.bump, Counter().bump]
print([cb.__self__.n for cb in callbacks], callbacks[0] == c.bump, callbacks[1] == c.bump)
