# list.sort: ordering, key functions, reverse, errors, and a list changed by its key function.


def show(label, a, **kw):
    try:
        a.sort(**kw)
        print(label, a)
    except Exception as e:
        print(label, type(e).__name__)


show("empty", [])
show("one", [1])
show("ints", [3, 1, 2])
show("many", [5, 3, 8, 1, 9, 2, 7, 4, 6, 0, 5, 5, -1, 100])
show("sorted", list(range(20)))
show("backwards", list(range(20, 0, -1)))
show("reverse", [3, 1, 2], reverse=True)
show("strings", ["pear", "apple", "fig"])
show("floats", [2.5, -1.0, 2, 0])
show("key", [3, 1, 2], key=lambda x: -x)
show("key len", ["ccc", "a", "bb"], key=len)
show("key reverse", [3, 1, 2], key=lambda x: -x, reverse=True)
show("key none", [3, 1, 2], key=None)
show("tuples", [(2, "b"), (1, "z"), (2, "a")])
show("mixed types", [1, "a"])
try:
    [2, 1].sort(True)
except TypeError:
    print("positional TypeError")
try:
    [2, 1].sort(cmp=1)
except TypeError:
    print("unknown keyword TypeError")

# A key function is called once per item.
calls = []


def key(x):
    calls.append(x)
    return x % 10


a = [19, 3, 25, 7, 41]
a.sort(key=key)
print(a, len(calls) == len(a))

# A key that raises leaves every item in the list.
a = [5, 4, 3, 2, 1]


def bad(x):
    if x == 2:
        raise ValueError("no")
    return x


try:
    a.sort(key=bad)
except ValueError as e:
    print("ValueError", e)
print(sorted(a))

# A key that changes the list being sorted is caught, and the list keeps its items.
a = [3, 1, 2]


def grow(x):
    a.append(0)
    return x


try:
    a.sort(key=grow)
except ValueError as e:
    print("ValueError", e)
print(a)

# Big sorts stay correct (the pivot is the last element: sorted input is the slow case).
seed = 12345
b = []
for i in range(500):
    seed = (seed * 1103515245 + 12345) % 2147483648
    b.append(seed % 1001)
c = b[:]
b.sort()
print(all(b[i] <= b[i + 1] for i in range(len(b) - 1)), sorted(c) == b)
b = list(range(2000))
b.sort(reverse=True)
print(b[:3], b[-3:])
