# List operators, comparison, construction, truth, length and printing.


def run(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__)


cases = [
    ("add", lambda: [1, 2] + [3]),
    ("add empty", lambda: [] + []),
    ("add tuple", lambda: [1] + (2,)),
    ("add int", lambda: [1] + 2),
    ("mul", lambda: [1, 2] * 3),
    ("rmul", lambda: 3 * [1, 2]),
    ("mul zero", lambda: [1, 2] * 0),
    ("mul negative", lambda: [0] * -3),
    ("mul bool", lambda: [7] * True),
    ("mul float", lambda: [1] * 2.0),
    ("mul list", lambda: [1] * [2]),
    ("mul big", lambda: len([None] * 100000)),
    ("eq", lambda: [1, 2] == [1, 2]),
    ("eq float", lambda: [1, 2] == [1.0, 2]),
    ("eq tuple", lambda: [1, 2] == (1, 2)),
    ("ne", lambda: [1, 2] != [1, 3]),
    ("eq nested", lambda: [[1], [2, [3]]] == [[1], [2, [3]]]),
    ("lt", lambda: [1, 2] < [1, 2, 0]),
    ("lt prefix", lambda: [1, 2, 0] < [1, 2]),
    ("gt", lambda: [1, 3] > [1, 2, 9]),
    ("le equal", lambda: [1, 2] <= [1, 2]),
    ("ge", lambda: [2] >= [1, 9]),
    ("lt empty", lambda: [] < [0]),
    ("lt strings", lambda: ["a", "b"] < ["a", "c"]),
    ("lt tuple", lambda: [1, 2] < (1, 2)),
    ("lt mixed", lambda: [1] < ["a"]),
    ("lt equal mixed", lambda: [1, "a"] < [1, "b"]),
    ("in", lambda: 2 in [1, 2]),
    ("not in", lambda: 5 not in [1, 2]),
    ("in float", lambda: 2.0 in [1, 2]),
    ("in nested", lambda: [1] in [[1], 2]),
    ("bool empty", lambda: bool([])),
    ("bool full", lambda: bool([0])),
    ("len", lambda: len([1, 2, 3])),
    ("list()", lambda: list()),
    ("list(tuple)", lambda: list((1, 2))),
    ("list(str)", lambda: list("abc")),
    ("list(range)", lambda: list(range(3))),
    ("list(dict)", lambda: list({7: 8})),
    ("list(list) copy", lambda: (lambda a: list(a) is a)([1])),
    ("list(int)", lambda: list(5)),
    ("list two args", lambda: list([1], [2])),
    ("list kw", lambda: list(x=1)),
    ("hash", lambda: hash([])),
    ("repr", lambda: repr([1, "a", None, (2,), [3.5]])),
    ("str", lambda: str(["a"])),
    ("repr empty", lambda: repr([])),
]

for label, fn in cases:
    run(label, fn)

# += extends in place (any iterable); *= repeats in place.
a = [1]
b = a
a += (2, 3)
a += range(2)
print(a, a is b)
a *= 2
print(a, b, a is b)
a *= 0
print(a, b)
c = [1, 2]
c += c
print(c)

# Unpacking and nested structures.
x, y, z = [1, [2], "3"]
print(x, y, z)
print([[]] * 3)
m = [[0] * 3 for i in range(2)]
m[0][1] = 5
print(m)
