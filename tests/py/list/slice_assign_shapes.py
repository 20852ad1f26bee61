# Slice assignment and deletion of every shape: bounds, steps and assigned values of every
# length, from lists, tuples and any other iterable, compared item by item.

bounds = [None, -12, -3, 0, 7, 15]
steps = [None, 1, 2, -1, -3]
sources = [
    ("list", lambda n: list(range(100, 100 + n))),
    ("tuple", lambda n: tuple(range(200, 200 + n))),
    ("range", lambda n: range(300, 300 + n)),
    ("gen", lambda n: (400 + i for i in range(n))),
    ("str", lambda n: "abcdefghijklmnop"[:n]),
    ("bytes", lambda n: bytes(range(n))),
    ("reversed", lambda n: reversed(range(600, 600 + n))),
]
lines = 0
digest = 0
for start in bounds:
    for stop in bounds:
        for step in steps:
            s = slice(start, stop, step)
            size = len(list(range(10))[s])
            for name, make in sources:
                for n in sorted({0, 1, size, size + 2}):
                    a = list(range(10))
                    try:
                        a[s] = make(n)
                        out = a
                    except ValueError as e:
                        out = "ValueError"
                    print(start, stop, step, name, n, out)
            b = list(range(10))
            del b[s]
            print("del", start, stop, step, b)

# A value that is the list itself, or built from it by a generator that reads it.
a = [1, 2, 3]
a[1:2] = a
print(a)
a = [1, 2, 3]
a[::-1] = a
print(a)
a = [1, 2, 3, 4]
a[1:3] = (x * 10 for x in a)
print(a)
a = [1, 2, 3, 4]
a[::2] = (x for x in a if x > 2)
print(a)


# A generator that changes the target while it is consumed: the target's bounds are taken
# after the value has been gathered.
def meddle(t):
    t.append(99)
    yield 7
    t.clear()
    yield 8


a = [1, 2, 3]
a[0:2] = meddle(a)
print(a)

# Values that are not iterable, and steps of zero.
for v in (5, None, 1.5):
    try:
        a = [1, 2, 3]
        a[0:1] = v
    except TypeError:
        print("TypeError", v, a)
try:
    a = [1, 2, 3]
    a[::0] = []
except ValueError as e:
    print("ValueError", e)

# Growing by slice assignment many times keeps the list consistent.
a = []
for i in range(200):
    a[len(a) // 2 : len(a) // 2] = range(i % 5)
print(len(a), sum(a), a[:12])
for i in range(100):
    del a[::7]
    a[::3] = a[::3][::-1]
print(len(a), sum(a), a[:12])
