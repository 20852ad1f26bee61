# enumerate, zip, map, filter and reversed: results, laziness, exhaustion and errors.


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


# enumerate: positional and keyword start, any iterable, the count keeps going.
print(list(enumerate("ab", start=5)))
print(list(enumerate([])), list(enumerate("xy", 2)), list(enumerate(range(3), -2)))
print(list(enumerate(iterable=[7, 8])))
print(list(enumerate({"k": 1})))
e = enumerate("abc")
print(next(e), next(e))
print(list(e), list(e))
attempt("enumerate()", lambda: enumerate())
attempt("enumerate(5)", lambda: enumerate(5))
attempt("enumerate start str", lambda: enumerate([], "1"))
attempt("enumerate extra", lambda: enumerate([], 1, 2))
attempt("enumerate bad kw", lambda: enumerate([], stop=1))
attempt("enumerate big start", lambda: list(enumerate("ab", 2**30 - 1)))
for i, c in enumerate("hi"):
    print(i, c)

# zip: stops at the shortest; no arguments gives nothing; each step is a new tuple.
print(list(zip()), list(zip([1, 2], "a")), list(zip([1, 2, 3], [4, 5, 6], "abc")))
print(list(zip(range(3))), list(zip([], [1])))
z = zip([1, 2], [3])
print(next(z))
print(list(z), list(z))
attempt("zip(5)", lambda: zip(5))
attempt("zip([], 5)", lambda: zip([], 5))
pairs = list(zip("abc", range(3)))
print(sorted(dict(pairs).items()))
a, b = zip(*[(1, 2), (3, 4), (5, 6)])
print(a, b)
it = iter([1, 2, 3, 4, 5])
print(list(zip(it, it)))

# map: one or several iterables, stops at the shortest.
print(list(map(lambda a, b: a + b, [1, 2], [10])))
print(list(map(abs, [-1, 2, -3])), list(map(str, range(3))))
print(list(map(lambda *a: a, [1], [2], [3], [4], [5], [6])))
print(list(map(lambda *a: sum(a), range(3), range(3), range(3), range(3), range(3))))
m = map(len, ["a", "bb"])
print(next(m), list(m), list(m))
attempt("map(abs)", lambda: map(abs))
attempt("map(abs, 5)", lambda: map(abs, 5))
attempt("map call error", lambda: list(map(abs, ["x"])))
attempt("map not callable", lambda: list(map(5, [1])))

# filter: None means the item's own truth.
print(list(filter(None, [0, 1, "", "x", None, [], [0]])))
print(list(filter(lambda x: x > 1, range(4))), list(filter(None, [])))
f = filter(lambda c: c in "aeiou", "education")
print(next(f), "".join(f), list(f))
attempt("filter(None)", lambda: filter(None))
attempt("filter 3 args", lambda: filter(None, [], []))
attempt("filter(None, 5)", lambda: filter(None, 5))
attempt("filter call error", lambda: list(filter(len, [1])))

# reversed: sequences with len and integer subscripts.
print(list(reversed([1, 2, 3])), list(reversed("abc")), list(reversed(range(3))))
print(list(reversed(())), list(reversed([])), list(reversed(b"xy")), list(reversed((1, 2))))
print(list(reversed(range(10, 0, -3))))
r = reversed([1, 2])
print(next(r), list(r), list(r))
attempt("reversed(5)", lambda: reversed(5))
attempt("reversed()", lambda: reversed())
attempt("reversed 2 args", lambda: reversed([], []))

# Chains of lazy iterators.
print(list(map(lambda p: p[0] * p[1], zip(range(5), reversed(range(5))))))
print(sum([x for x in filter(None, map(lambda v: v % 3, range(10)))]))
print(list(enumerate(zip("ab", reversed("ab")))))

# reversed of a mapping gives its keys backwards; sets and other objects without subscripts
# are refused when reversed() is called.
from collections import OrderedDict
od = OrderedDict()
for k in "rev":
    od[k] = ord(k)
print(list(reversed(od)), sorted(reversed({1: "a", 2: "b"})), list(reversed({})))
attempt("reversed(set)", lambda: reversed({1, 2}))
attempt("reversed(frozenset)", lambda: reversed(frozenset()))
attempt("reversed(generator)", lambda: reversed(x for x in "ab"))
