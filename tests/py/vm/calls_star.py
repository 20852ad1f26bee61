# Star-argument calls: every kind of iterable and mapping, large expansions (more than the
# Python stack holds), and delegation by yield from to iterators that are not generators.

def f(*a, **k):
    return a, sorted(k.items())

class Keys:
    # A mapping known only by keys() and __getitem__.
    def keys(self):
        return iter(["p", "q"])
    def __getitem__(self, k):
        return k * 2

print(f(*(i for i in range(5)), *[9], **{"z": 1}))
print(f(1, **Keys()))
print(f(*"abc"), f(*b"ab"), f(*range(3)), f(*{"k": 1}))
print(sorted(f(*{3, 1, 2})[0]))
print(f(1, *[2, 3], 4, *(), x=5, **{"y": 6}))

class M:
    def m(self, *a, **k):
        return self.__class__.__name__, a, sorted(k.items())
print(M().m(*[1, 2], **{"k": 3}))

# Expansions larger than the Python stack: tuples, lists, generators, dicts.
for n in (100, 1000, 5000):
    big = list(range(n))
    a, k = f(*big)
    b, _ = f(*(x for x in big))
    c, _ = f(0, *tuple(big), *big)
    _, kw = f(**{"k%d" % i: i for i in range(n // 10)})
    print(n, len(a), sum(a), a == tuple(big), b == a, len(c), len(kw))
print(len(str(*["x" * 10])), max(*range(3000)), min(*range(3000, 0, -1)))

def deep(n, *rest):
    # every level expands a list of 200: the arrays must not starve the frames
    if n == 0:
        return len(rest)
    return deep(n - 1, *list(range(200)))
print(deep(15))

for bad in (5, None):
    try:
        f(*bad)
    except TypeError:
        print("star", type(bad).__name__, "TypeError")
for bad in (5, [("a", 1)]):
    try:
        f(**bad)
    except TypeError:
        print("double star", type(bad).__name__, "TypeError")
try:
    f(**{1: 2})
except TypeError:
    print("non-string key TypeError")

# __iter__ of native iterables.
it = [1, 2].__iter__()
print(it.__next__(), next(it), list("ab".__iter__()), list(range(3).__iter__()))
print(sorted({1: 0, 2: 0}.__iter__()), list((5, 6).__iter__()))

# yield from an iterator that is not a generator.
class Delegate:
    def __init__(self):
        self.i = 0
    def __iter__(self):
        return self
    def __next__(self):
        self.i += 1
        if self.i > 2:
            raise StopIteration(42)
        return self.i

def yf():
    r = yield from Delegate()
    print("delegate returned", r)
print(list(yf()))

class Thrower:
    def __iter__(self):
        return self
    def __next__(self):
        return 1
    def throw(self, *a):
        print("throw called", type(a[0]).__name__, a[0].args)
        return "thrown"
    def close(self):
        print("close called")

def yf3():
    yield from Thrower()
g = yf3()
print(next(g))
print(g.throw(ValueError("v")))
g.close()

class NoThrow:
    def __iter__(self):
        return self
    def __next__(self):
        return 1

def yf4():
    yield from NoThrow()
g = yf4()
next(g)
try:
    g.throw(KeyError("k"))
except KeyError as e:
    print("propagated", e.args)

class Sender:
    def __iter__(self):
        return self
    def __next__(self):
        return "n"
    def send(self, v):
        return "sent %s" % v

def yf6():
    yield from Sender()
g = yf6()
print(next(g), g.send(3))

def yf7():
    yield from [1, 2]
g = yf7()
next(g)
try:
    g.send(5)
except AttributeError:
    print("send to a list iterator: AttributeError")
