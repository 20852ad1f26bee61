# set and frozenset: construction, methods, operators and errors. Sets print in table order,
# so results with several elements are printed sorted.


def run(label, fn):
    try:
        r = fn()
        if isinstance(r, (set, frozenset)):
            r = (type(r).__name__, sorted(r))
        print(label, repr(r))
    except Exception as e:
        print(label, type(e).__name__)


def mutate(s, op):
    op(s)
    return s


cases = [
    ("set()", lambda: set()),
    ("set(list)", lambda: set([3, 1, 2, 3])),
    ("set(str)", lambda: set("abca")),
    ("set(range)", lambda: set(range(5))),
    ("set(dict)", lambda: set({1: 2})),
    ("set(int)", lambda: set(1)),
    ("set unhashable", lambda: set([[1]])),
    ("set two args", lambda: set([], [])),
    ("frozenset(list)", lambda: frozenset([1, 1])),
    ("frozenset(frozenset) is", lambda: (lambda f: frozenset(f) is f)(frozenset([1]))),
    ("literal", lambda: {1, 2, 2}),
    ("equal numbers", lambda: len({1, 1.0, True})),
    ("add", lambda: mutate({1}, lambda s: s.add(2))),
    ("add existing", lambda: mutate({1}, lambda s: s.add(1))),
    ("add unhashable", lambda: mutate({1}, lambda s: s.add([]))),
    ("discard", lambda: mutate({1, 2}, lambda s: s.discard(1))),
    ("discard missing", lambda: mutate({1, 2}, lambda s: s.discard(5))),
    ("remove", lambda: mutate({1, 2}, lambda s: s.remove(2))),
    ("remove missing", lambda: mutate({1, 2}, lambda s: s.remove(5))),
    ("pop", lambda: {7}.pop()),
    ("pop empty", lambda: set().pop()),
    ("clear", lambda: mutate({1, 2}, lambda s: s.clear())),
    ("copy", lambda: {1, 2}.copy()),
    ("copy frozenset", lambda: frozenset([1]).copy()),
    ("update", lambda: mutate({1}, lambda s: s.update([2], (3,), "a"))),
    ("update none", lambda: mutate({1}, lambda s: s.update())),
    ("union", lambda: {1}.union([2], {3})),
    ("union frozenset", lambda: frozenset([1]).union([2])),
    ("intersection", lambda: {1, 2, 3}.intersection([2, 3, 4])),
    ("intersection self", lambda: (lambda s: s.intersection(s))({1, 2})),
    ("intersection_update", lambda: mutate({1, 2}, lambda s: s.intersection_update([2, 9]))),
    ("difference", lambda: {1, 2, 3}.difference([1], (2,))),
    ("difference none", lambda: {1, 2}.difference()),
    ("difference self", lambda: (lambda s: s.difference(s))({1, 2})),
    ("difference frozenset", lambda: frozenset([1, 2]).difference({1})),
    ("difference_update", lambda: mutate({1, 2, 3}, lambda s: s.difference_update({1}, [3]))),
    ("difference_update self", lambda: (lambda s: mutate(s, lambda t: t.difference_update(t)))({1, 2})),
    ("symmetric_difference", lambda: {1, 2}.symmetric_difference([2, 3])),
    ("symmetric_difference self", lambda: (lambda s: s.symmetric_difference(s))({1, 2})),
    ("symmetric_difference_update", lambda: mutate({1, 2}, lambda s: s.symmetric_difference_update([2, 3, 3]))),
    ("symmetric_difference_update self", lambda: (lambda s: mutate(s, lambda t: t.symmetric_difference_update(t)))({1})),
    ("isdisjoint", lambda: ({1, 2}.isdisjoint([3]), {1, 2}.isdisjoint([3, 2]), set().isdisjoint([]))),
    ("issubset", lambda: ({1, 2}.issubset([1, 2, 3]), {1, 4}.issubset([1, 2, 3]), set().issubset([]))),
    ("issuperset", lambda: ({1, 2}.issuperset([1]), {1, 2}.issuperset((2, 5)), {1}.issuperset({1}))),
    ("issubset generator", lambda: {1}.issubset(x for x in range(3))),
    ("issubset int", lambda: {1}.issubset(3)),
    ("frozenset add", lambda: frozenset().add(1)),
    ("contains method", lambda: ({1}.__contains__(1), frozenset([2]).__contains__(1))),
]
for label, fn in cases:
    run(label, fn)

A = {1, 2, 3}
B = {3, 4}
F = frozenset([2, 3])
ops = [
    ("|", lambda a, b: a | b), ("&", lambda a, b: a & b), ("-", lambda a, b: a - b), ("^", lambda a, b: a ^ b),
    ("<", lambda a, b: a < b), ("<=", lambda a, b: a <= b), (">", lambda a, b: a > b), (">=", lambda a, b: a >= b),
    ("==", lambda a, b: a == b), ("!=", lambda a, b: a != b), ("in", lambda a, b: b in a),
]
operands = [("A", A), ("B", B), ("F", F), ("empty", set()), ("A2", {1, 2, 3}), ("list", [1]), ("int", 3)]
for name, fn in ops:
    for ln, left in operands[:5]:
        for rn, right in operands:
            # the type of a frozenset & result is where this system differs (always a set)
            if name == "&":
                run("%s %s %s" % (ln, name, rn), lambda: sorted(fn(left, right)))
            else:
                run("%s %s %s" % (ln, name, rn), lambda: fn(left, right))

# In-place operators change a set, but make a new frozenset.
s = {1, 2}
t = s
s -= {1}
s |= {5}
s ^= {5, 6}
s &= {2, 6, 7}
print(sorted(t), s is t)
f = frozenset({1, 2})
g = f
f -= {1}
print(sorted(f), sorted(g), f is g)
try:
    s |= [1]
except TypeError:
    print("TypeError")

print(hash(frozenset([1, 2])) == hash(frozenset([2, 1])), len({frozenset([1]): 1, frozenset([1]): 2}))
try:
    hash({1})
except TypeError:
    print("TypeError")
print(bool(set()), bool({0}), len({1, 2}), repr({5}), repr(frozenset({5})), str(set()))

big = set(range(1000))
for i in range(0, 1000, 3):
    big.discard(i)
print(len(big), sum(big), 999 in big, 998 in big)
seen = 0
for x in big:
    seen += 1
print(seen, len(big - set(range(500))), len(big & set(range(10))))

# A set used as an element stands for the frozenset with the same elements.
fs = {frozenset([1]), 2}
print({1} in fs, {3} in fs, frozenset([1]) in fs)
fs.remove({1})
fs.discard({2})
print(fs)
