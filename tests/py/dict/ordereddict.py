# OrderedDict: insertion order, popitem, move_to_end, equality between ordered dicts, copy,
# fromkeys and views. Printed through list(...) so the output does not depend on its repr.
from collections import OrderedDict


def run(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__)


def od(*pairs, **kw):
    return OrderedDict(list(pairs), **kw)


def items(d):
    return list(d.items())


cases = [
    ("order", lambda: items(od((3, "c"), (1, "a"), (2, "b")))),
    ("kw order", lambda: list(OrderedDict(z=1, a=2, m=3))),
    ("overwrite keeps place", lambda: (lambda d: (d.__setitem__(1, "x"), items(d))[1])(od((1, 0), (2, 0)))),
    ("delete keeps order", lambda: (lambda d: (d.__delitem__(2), items(d))[1])(od((1, 0), (2, 0), (3, 0)))),
    ("readd goes last", lambda: (lambda d: (d.pop(1), d.__setitem__(1, 9), items(d))[2])(od((1, 0), (2, 0)))),
    ("popitem", lambda: OrderedDict(a=1, b=2).popitem()),
    ("popitem twice", lambda: (lambda d: (d.popitem(), d.popitem(), len(d)))(od((1, 2), (3, 4)))),
    ("popitem empty", lambda: OrderedDict().popitem()),
    ("popitem then add", lambda: (lambda d: (d.popitem(), d.__setitem__(9, 9), items(d))[2])(od((1, 1), (2, 2)))),
    ("move_to_end", lambda: (lambda d: (d.move_to_end("a"), list(d))[1])(OrderedDict(a=1, b=2, c=3))),
    ("move_to_end first", lambda: (lambda d: (d.move_to_end("c", last=False), list(d))[1])(OrderedDict(a=1, b=2, c=3))),
    ("move_to_end first positional", lambda: (lambda d: (d.move_to_end("b", False), list(d))[1])(OrderedDict(a=1, b=2, c=3))),
    ("move_to_end last already", lambda: (lambda d: (d.move_to_end("c"), list(d))[1])(OrderedDict(a=1, b=2, c=3))),
    ("move_to_end key kw", lambda: (lambda d: (d.move_to_end(key="a"), list(d))[1])(OrderedDict(a=1, b=2))),
    ("move_to_end missing", lambda: OrderedDict(a=1).move_to_end("z")),
    ("eq same order", lambda: od((1, 2), (3, 4)) == od((1, 2), (3, 4))),
    ("eq other order", lambda: od((1, 2), (3, 4)) == od((3, 4), (1, 2))),
    ("eq values differ", lambda: od((1, 2)) == od((1, 3))),
    ("eq longer", lambda: od((1, 2)) == od((1, 2), (3, 4))),
    ("copy", lambda: items(od((2, 1), (1, 2)).copy())),
    ("copy type", lambda: type(od((1, 2)).copy()) is OrderedDict),
    ("fromkeys", lambda: items(OrderedDict.fromkeys("cab"))),
    ("fromkeys type", lambda: type(OrderedDict.fromkeys("ab")) is OrderedDict),
    ("keys", lambda: list(od((2, 0), (1, 0)).keys())),
    ("values", lambda: list(od((2, "x"), (1, "y")).values())),
    ("update", lambda: items((lambda d: (d.update({5: 5}), d)[1])(od((9, 9))))),
    ("or", lambda: items(od((1, 1)) | {2: 2})),
    ("isinstance dict", lambda: isinstance(OrderedDict(), dict)),
    ("len", lambda: len(od((1, 1), (2, 2)))),
    ("get", lambda: od((1, "a")).get(1)),
]
for label, fn in cases:
    run(label, fn)

d = OrderedDict()
for i in range(50):
    d[i * 7 % 50] = i
print(list(d)[:10], len(d))
for i in range(0, 50, 2):
    del d[i]
print(list(d)[:10], len(d))
