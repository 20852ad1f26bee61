# Dictionary views: iteration, printing, length, membership and their set operations.


def run(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__)


d = {1: "a", 2: "b", 3: "c"}
one = {7: 8}
cases = [
    ("repr keys", lambda: repr(one.keys())),
    ("repr values", lambda: repr(one.values())),
    ("repr items", lambda: repr(one.items())),
    ("repr empty", lambda: repr({}.keys())),
    ("list keys", lambda: sorted(d.keys())),
    ("list values", lambda: sorted(d.values())),
    ("list items", lambda: sorted(d.items())),
    ("len", lambda: (len(d.keys()), len(d.values()), len(d.items()))),
    ("bool", lambda: (bool({}.keys()), bool(one.values()))),
    ("in keys", lambda: (1 in d.keys(), 5 in d.keys())),
    ("in values", lambda: ("b" in d.values(), 1 in d.values())),
    ("in items", lambda: ((1, "a") in d.items(), (1, "b") in d.items(), 1 in d.items())),
    ("keys and", lambda: d.keys() & [1, 5]),
    ("keys or", lambda: sorted(d.keys() | [4])),
    ("keys sub", lambda: sorted(d.keys() - {1})),
    ("keys xor", lambda: sorted(d.keys() ^ {1, 9})),
    ("rand", lambda: [1, 5] & d.keys()),
    ("rsub", lambda: {1, 9} - d.keys()),
    ("ror set", lambda: sorted({9} | d.keys())),
    ("items and", lambda: d.items() & {(1, "a"), (2, "x")}),
    ("keys eq set", lambda: d.keys() == {1, 2, 3}),
    ("set eq keys", lambda: {1, 2, 3} == d.keys()),
    ("keys eq keys", lambda: d.keys() == {3: 0, 2: 0, 1: 0}.keys()),
    ("keys eq list", lambda: d.keys() == [1, 2, 3]),
    ("keys lt", lambda: one.keys() < {7, 8}),
    ("keys le", lambda: d.keys() <= {1, 2, 3}),
    ("keys gt", lambda: d.keys() > {1}),
    ("values and", lambda: d.values() & {"a"}),
    ("values eq", lambda: one.values() == one.values()),
    ("hash keys", lambda: hash(one.keys())),
    ("hash items", lambda: hash(one.items())),
    ("hash values", lambda: type(hash(one.values()))),
    ("keys of empty", lambda: list({}.keys())),
]
for label, fn in cases:
    run(label, fn)

# Views follow the dict they belong to.
e = {"x": 1}
k = e.keys()
v = e.values()
e["y"] = 2
print(sorted(k), sorted(v), len(k))
del e["x"]
print(list(k), list(v))
e.clear()
print(list(k), len(v))

# Iterating a dict gives its keys; a for loop over items unpacks pairs.
total = 0
for key in d:
    total += key
print(total)
pairs = []
for key, value in d.items():
    pairs.append((key, value))
print(sorted(pairs))

# Many entries, then removals, keep lookups right.
big = {}
for i in range(1000):
    big[i] = i * 2
for i in range(0, 1000, 3):
    del big[i]
print(len(big), big[1], big[998], 999 in big, sum(big.values()))
s = {}
for w in "the quick brown fox jumps over the lazy dog the end".split():
    s[w] = s.get(w, 0) + 1
print(sorted(s.items()))
