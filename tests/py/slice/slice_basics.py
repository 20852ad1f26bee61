# slice objects: construction, attributes, printing, indices() and use as a subscript.


def run(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__)


cases = [
    ("one", lambda: slice(5)),
    ("two", lambda: slice(1, 5)),
    ("three", lambda: slice(1, 5, 2)),
    ("objects", lambda: slice("a", [1], None)),
    ("no args", lambda: slice()),
    ("four args", lambda: slice(1, 2, 3, 4)),
    ("kw", lambda: slice(stop=1)),
    ("attrs", lambda: (slice(1, 2, 3).start, slice(1, 2, 3).stop, slice(1, 2, 3).step)),
    ("attrs none", lambda: (slice(4).start, slice(4).stop, slice(4).step)),
    ("store attr", lambda: setattr(slice(1), "start", 2)),
    ("indices", lambda: slice(1, 10, 2).indices(5)),
    ("indices reverse", lambda: slice(None, None, -1).indices(3)),
    ("indices negative", lambda: slice(-3, -1).indices(10)),
    ("indices clamp", lambda: slice(-100, 100).indices(4)),
    ("indices zero length", lambda: slice(None, None, -2).indices(0)),
    ("indices step zero", lambda: slice(0, 1, 0).indices(3)),
    ("indices str", lambda: slice(1).indices("3")),
    ("indices bad bound", lambda: slice("a").indices(3)),
    ("indices negative length", lambda: slice(1).indices(-1)),
    ("bool", lambda: bool(slice(0))),
    ("hash", lambda: hash(slice(1))),
    ("subscript", lambda: [0, 1, 2, 3][slice(1, 3)]),
    ("subscript step", lambda: [0, 1, 2, 3, 4, 5][slice(None, None, 2)]),
    ("is slice", lambda: type(slice(1)) is slice),
]
for label, fn in cases:
    run(label, fn)


class Grab:
    def __getitem__(self, index):
        return index


g = Grab()
print(g[1:2], g[::3], g[:], g[1:2, 3])
