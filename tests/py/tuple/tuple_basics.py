# Tuples: construction, printing, indexing and slicing, operators, methods and hashing.


def run(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__)


t = (0, 1, 2, 3, 4)
cases = [
    ("repr empty", lambda: repr(())),
    ("repr one", lambda: repr((1,))),
    ("repr two", lambda: repr((1, "a"))),
    ("repr nested", lambda: repr(((1,), [()], ((),)))),
    ("str", lambda: str(("a",))),
    ("tuple()", lambda: tuple()),
    ("tuple(list)", lambda: tuple([1, 2])),
    ("tuple(str)", lambda: tuple("ab")),
    ("tuple(range)", lambda: tuple(range(10))),
    ("tuple(generator)", lambda: tuple(x for x in range(20) if x % 3 == 0)),
    ("tuple(dict)", lambda: tuple({1: 2})),
    ("tuple(tuple) is", lambda: (lambda x: tuple(x) is x)((1, 2))),
    ("tuple(list) is new", lambda: (lambda x: tuple(x) is x)([1, 2])),
    ("tuple(int)", lambda: tuple(3)),
    ("tuple two args", lambda: tuple((1,), (2,))),
    ("tuple kw", lambda: tuple(x=1)),
    ("index", lambda: t[2]),
    ("index -1", lambda: t[-1]),
    ("index 5", lambda: t[5]),
    ("index -6", lambda: t[-6]),
    ("index str", lambda: t["a"]),
    ("slice", lambda: t[1:3]),
    ("slice open", lambda: t[2:]),
    ("slice negative", lambda: t[-2:]),
    ("slice empty", lambda: t[3:1]),
    ("slice huge", lambda: t[-100:100]),
    ("slice step", lambda: t[::2]),
    ("slice reverse", lambda: t[::-1]),
    ("slice step zero", lambda: t[::0]),
    ("store", lambda: t.__setitem__(0, 1)),
    ("add", lambda: (1, 2) + (3,)),
    ("add empty", lambda: () + ()),
    ("add list", lambda: (1,) + [2]),
    ("mul", lambda: (1, 2) * 2),
    ("rmul", lambda: 2 * (1, 2)),
    ("mul zero", lambda: (1,) * 0),
    ("mul negative", lambda: (1,) * -1),
    ("mul float", lambda: (1,) * 1.5),
    ("eq", lambda: (1, 2) == (1, 2)),
    ("eq list", lambda: (1, 2) == [1, 2]),
    ("eq float", lambda: (1, 2.0) == (1.0, 2)),
    ("lt", lambda: (1, 2) < (1, 3)),
    ("lt shorter", lambda: (1,) < (1, 0)),
    ("le", lambda: (1, 2) <= (1, 2)),
    ("gt", lambda: (2,) > (1, 5)),
    ("ge empty", lambda: () >= ()),
    ("lt list", lambda: (1,) < [1]),
    ("in", lambda: 3 in t),
    ("not in", lambda: 9 not in t),
    ("count", lambda: (1, 2, 1).count(1)),
    ("index method", lambda: (5, 6, 7).index(6)),
    ("index start stop", lambda: (1, 2, 1, 2).index(2, 2, 4)),
    ("index missing", lambda: (1, 2).index(3)),
    ("index outside bounds", lambda: (1, 2, 1).index(2, 2)),
    ("len", lambda: len(t)),
    ("bool", lambda: (bool(()), bool((0,)))),
    ("hash equal", lambda: hash((1, 2)) == hash((1, 2))),
    ("hash nested", lambda: hash(((1, 2), "x")) == hash(((1, 2), "x"))),
    ("hash list item", lambda: hash((1, []))),
    ("as dict key", lambda: {(1, 2): "a"}[(1, 2)]),
    ("empty is shared", lambda: () is tuple() and (1,)[1:] is () and (1,) * 0 is ()),
]
for label, fn in cases:
    run(label, fn)

a, (b, c), *d = (1, (2, 3), 4, 5)
print(a, b, c, d)
x = (1, 2)
y = x
x += (3,)
print(x, y, x is y)
