# Generator expressions, generators in for loops, early exits and laziness.

squares = (x * x for x in range(6))
print(sum(squares), sum(squares))  # exhausted after one pass
print(list(x for x in range(10) if x % 3 == 0))
print(max(len(w) for w in "a bb ccc dd".split()))
print(sorted((y, x) for x in range(3) for y in "ab"))
print(any(x > 3 for x in range(5)), all(x < 3 for x in range(5)))
print(tuple(c.upper() for c in "hey"))
print(sorted(dict((k, ord(k) - 97) for k in "abc").items()))
print(set(x % 3 for x in range(10)) == {0, 1, 2})

# laziness: items are produced on demand
log = []


def noisy(n):
    for i in range(n):
        log.append("make %d" % i)
        yield i


for v in noisy(5):
    log.append("use %d" % v)
    if v == 2:
        break
print(log)

# the iterable of the first for is evaluated at once, the rest lazily
def first():
    print("first evaluated")
    return range(2)


ge = (x for x in first())
print("created")
print(list(ge))

# nested generator expressions and scoping of the loop variable
x = "outer"
print(list(sum(j for j in range(i)) for i in range(5)), x)

# a generator used after break continues where it stopped
g = noisy(4)
for v in g:
    if v == 1:
        break
print(list(g))

# generators feeding generators
def evens(it):
    for v in it:
        if v % 2 == 0:
            yield v


def scaled(it, k):
    for v in it:
        yield v * k


print(list(scaled(evens(range(10)), 3)))


# infinite generators with an explicit stop
def naturals():
    n = 0
    while True:
        yield n
        n += 1


out = []
for n in naturals():
    if n * n > 50:
        break
    out.append(n)
print(out)

it = naturals()
print([next(it) for _ in range(5)])

# fibonacci with tuple assignment in the generator
def fib():
    a, b = 0, 1
    while True:
        yield a
        a, b = b, a + b


f = fib()
print([next(f) for _ in range(15)])

# yield as an expression inside other expressions
def echo():
    received = []
    while len(received) < 3:
        received.append((yield len(received)) * 2)
    return received


g = echo()
print(next(g), g.send(1), g.send(2))
try:
    g.send(3)
except StopIteration as e:
    print(e.value)

# lambda generators and generators with defaults and *args
lam = lambda n: (yield from range(n))
print(list(lam(3)))


def with_args(a, b=2, *rest, scale=1, **kw):
    yield a * scale
    yield b * scale
    for r in rest:
        yield r * scale
    yield sorted(kw)


print(list(with_args(1)), list(with_args(1, 3, 5, 7, scale=10, z=1, y=2)))
# generators feeding the iterator built-ins
print(list(zip(naturals(), "abc")))
print(list(enumerate(x for x in "xyz")))
print(list(map(lambda a, b: a * b, naturals(), (x for x in range(1, 5)))))
print(list(filter(None, (x % 3 for x in range(7)))))
print(sorted(zip(*[(n, n * n) for n in range(4)])))
print(dict(zip("ab", naturals())) == {"a": 0, "b": 1})
