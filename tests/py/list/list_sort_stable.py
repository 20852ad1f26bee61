# list.sort is stable, calls a key function once per item, and keeps every item when a
# comparison raises partway through a merge.

seed = 2024


def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n


# Stability: records sorted by one field keep their original order among equal keys, both
# ways round, for sizes around the run length and the merge boundaries.
for n in (0, 1, 2, 15, 16, 17, 31, 32, 33, 100, 257, 1000):
    recs = [(rand(7), i) for i in range(n)]
    a = recs[:]
    a.sort(key=lambda r: r[0])
    b = recs[:]
    b.sort(key=lambda r: r[0], reverse=True)
    print(n, a == sorted(recs, key=lambda r: r[0]), a[:4], b[:4], hash(tuple(a)) == hash(tuple(sorted(recs, key=lambda r: r[0]))))
    ok_a = all(a[i][0] < a[i + 1][0] or (a[i][0] == a[i + 1][0] and a[i][1] < a[i + 1][1]) for i in range(n - 1))
    ok_b = all(b[i][0] > b[i + 1][0] or (b[i][0] == b[i + 1][0] and b[i][1] < b[i + 1][1]) for i in range(n - 1))
    print(ok_a, ok_b)

# Sorting by two keys in two passes relies on stability.
people = [("ann", 31), ("bob", 25), ("cid", 31), ("dee", 25), ("eve", 40), ("fay", 31)]
people.sort(key=lambda p: p[0], reverse=True)
people.sort(key=lambda p: p[1])
print(people)

# Shapes: sorted, reversed, all equal, sawtooth, organ pipe, many duplicates.
shapes = [
    ("sorted", list(range(300))),
    ("reversed", list(range(300, 0, -1))),
    ("equal", [5] * 300),
    ("saw", [i % 17 for i in range(300)]),
    ("pipe", list(range(150)) + list(range(150, 0, -1))),
    ("dups", [rand(4) for i in range(300)]),
    ("random", [rand(100000) for i in range(3000)]),
]
for name, data in shapes:
    a = data[:]
    a.sort()
    r = data[:]
    r.sort(reverse=True)
    print(name, a[:5], a[-5:], r[:5], all(a[i] <= a[i + 1] for i in range(len(a) - 1)), r == a[::-1])

# Mixed numeric types and other comparable types.
print(sorted([3, 1.5, True, -2, 2**40, -0.5, 0, 10**20 + 1, 10**20]))
print(sorted(["b", "ab", "", "a", "ba", "aa"]))
print(sorted([(1, "b"), (1, "a"), (0, "z"), (1,), ()]))
print(sorted([[2], [1, 5], [1], []], reverse=True))

# The key function is called exactly once per item, in order.
calls = []


def key(x):
    calls.append(x)
    return -x


a = [rand(50) for i in range(40)]
orig = a[:]
a.sort(key=key)
print(calls == orig, a == sorted(orig, key=lambda x: -x))


# A comparison that raises partway leaves a permutation of the items in the list.
class Bomb:
    count = 0

    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        Bomb.count += 1
        if Bomb.count == Bomb.limit:
            raise ArithmeticError("boom")
        return self.v < other.v


for limit in (1, 5, 20, 40, 60, 100, 150, 1000):
    Bomb.count = 0
    Bomb.limit = limit
    a = [Bomb(rand(30)) for i in range(70)]
    before = sorted(x.v for x in a)
    # How many comparisons a sort makes is its own business: only the outcome is checked.
    try:
        a.sort()
        ok = [x.v for x in a] == before
    except ArithmeticError:
        ok = True
    print(limit, ok, len(a), sorted(x.v for x in a) == before)

# The same through the reverse path, with the raise inside a key-sorted merge.
Bomb.count = 0
Bomb.limit = 90
a = [rand(30) for i in range(70)]
before = sorted(a)
try:
    a.sort(key=Bomb, reverse=True)
except ArithmeticError as e:
    print(e, sorted(a) == before)

# Comparison results are taken by truth, not identity with True.
class Truthy:
    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        return 1 if self.v < other.v else 0


print([t.v for t in sorted([Truthy(3), Truthy(1), Truthy(2)])])


# A comparison that changes the list is reported and the list keeps its items.
class Meddler:
    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        victim.append(0)
        return self.v < other.v


victim = [Meddler(i) for i in (3, 1, 2)]
try:
    victim.sort()
except ValueError as e:
    print("ValueError", e, sorted(m.v for m in victim))

# An unorderable pair raises TypeError; the list still has its items.
a = [3, "x", 1, 2]
try:
    a.sort()
except TypeError:
    print("TypeError", len(a), sorted(x for x in a if type(x) is int))
# A key function that is not callable, on one item and on many.
for a in ([1], [2, 1]):
    try:
        a.sort(key=5)
    except TypeError:
        print("TypeError key", a)
