# iter, next, all, any, sorted, len, callable and id.


def show(name, f, *args, **kw):
    # Arguments that print differently (iterators, functions) are shown by type name.
    shown = [a if isinstance(a, (int, str, bytes, list, tuple)) else type(a).__name__ for a in args]
    try:
        r = f(*args, **kw)
        print(name, shown, sorted(kw), "->", repr(r))
    except Exception as e:
        print(name, shown, sorted(kw), "!!", type(e).__name__)


# iter and next
it = iter([1, 2])
print(next(it), next(it), next(it, "end"), next(it, None))
try:
    next(iter(()))
except StopIteration as e:
    print("next of an empty iterator: StopIteration", e.args)
show("next", next, [1])
show("next", next, "ab", "d", "x")
show("iter", iter, 5)
show("iter", iter, None)
it = iter(range(3))
print(iter(it) is it, list(it), list(it))
print([next(iter(x)) for x in ([7], (8,), "9", range(10, 11), {11: 0}, {12}, b"\x0d")])


def gen():
    yield 1
    return "value"


g = gen()
print(next(g))
try:
    next(g)
except StopIteration as e:
    print("StopIteration value", e.value)
print(next(g, "default after end"))

# all and any stop at the deciding item
def items(log, values):
    for v in values:
        log.append(v)
        yield v


for name, f in (("all", all), ("any", any)):
    for values in ([], [0], [1], [1, 1, 0, 1], [0, 0, 1, 0], ["", "a"], [None, [], [0]]):
        log = []
        print(name, values, f(items(log, values)), log)
show("all", all, 5)
show("any", any, None)

# sorted
for args, kw in (
    (([3, 1, 2],), {}),
    (("hello",), {}),
    (((3, 1, 2),), {"reverse": True}),
    ((["bb", "a", "ccc"],), {"key": len}),
    ((["bb", "a", "ccc"],), {"key": len, "reverse": True}),
    (([(2, "a"), (1, "b"), (2, "c"), (1, "d")],), {"key": lambda t: t[0]}),
    (({3: "x", 1: "y"},), {}),
    (([],), {}),
    (([1, "a"],), {}),
    (([3, 1], 0), {}),
    ((5,), {}),
):
    show("sorted", sorted, *args, **kw)
data = [5, 3, 9]
s = sorted(data)
print(s, data, s is data)
# equal keys end up together (the order among them is not promised)
print([s[0] for s in sorted(["b1", "a1", "b2", "a2", "c1", "a3"], key=lambda s: s[0])])

# len
for v in ([], [1, 2], "", "héllo", b"ab", (1,), {1: 2}, {1, 2, 3}, range(10), range(0, 10, 3)):
    show("len", len, v)
show("len", len, 5)
show("len", len, 5.5)
show("len", len, gen())

# callable
for v in (len, print, lambda: 0, gen, g, 5, "s", None, [].append, callable):
    print("callable", callable(v))

# id: stable for one object, distinct for two live ones
a, b = [], []
print(id(a) == id(a), id(a) != id(b), id(None) == id(None), type(id(a)).__name__)


# iter(callable, sentinel) calls until the sentinel comes back, and stays ended after it.
import io

stream = io.BytesIO(b"abcdefghij")
print(list(iter(lambda: stream.read(3), b"")))
count = [0]


def tick():
    count[0] += 1
    return count[0]


ticker = iter(tick, 4)
print(iter(ticker) is ticker, list(ticker), list(ticker), next(ticker, "end"), count)
print(list(iter([5, 6, 7].pop, 5)), sum(iter(iter([1, 2, 3, 4]).__next__, 3)))
popper = [1, 2].pop
print(popper(), popper())


def boom():
    raise ValueError("from the callable")


for label, make in (("not callable", lambda: iter(5, 1)), ("raises", lambda: list(iter(boom, None))),
                    ("three args", lambda: iter(tick, 1, 2))):
    try:
        make()
    except (TypeError, ValueError) as e:
        print(label, type(e).__name__)
