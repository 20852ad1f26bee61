# dict methods and errors. Plain dicts iterate in table order, so results with several
# entries are printed sorted.


def run(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__)


def mutate(d, op):
    op(d)
    return sorted(d.items())


cases = [
    ("literal", lambda: {1: 2}),
    ("empty", lambda: {}),
    ("dict()", lambda: dict()),
    ("dict(pairs)", lambda: sorted(dict([(1, 2), [3, 4]]).items())),
    ("dict(kw)", lambda: sorted(dict(a=1, b=2).items())),
    ("dict(pairs, kw)", lambda: sorted(dict([("a", 1)], a=2, b=3).items())),
    ("dict(dict)", lambda: dict({1: 2})),
    ("dict(str pairs)", lambda: sorted(dict(["ab", "cd"]).items())),
    ("dict(zip)", lambda: sorted(dict(zip("abc", range(3))).items())),
    ("dict(triple)", lambda: dict([(1, 2, 3)])),
    ("dict(single)", lambda: dict([(1,)])),
    ("dict(int items)", lambda: dict([1, 2])),
    ("dict(int)", lambda: dict(1)),
    ("dict two args", lambda: dict({}, {})),
    ("getitem", lambda: {1: 2}[1]),
    ("getitem missing", lambda: {1: 2}[3]),
    ("getitem unhashable", lambda: {1: 2}[[]]),
    ("getitem equal key", lambda: {1: "x"}[1.0]),
    ("getitem tuple key", lambda: {(1, 2): 3}[(1, 2)]),
    ("get", lambda: {1: 2}.get(1)),
    ("get missing", lambda: {1: 2}.get(3)),
    ("get default", lambda: {1: 2}.get(3, "d")),
    ("get no args", lambda: {}.get()),
    ("setitem", lambda: mutate({1: 2}, lambda d: d.__setitem__(3, 4))),
    ("setitem overwrite", lambda: mutate({1: 2}, lambda d: d.__setitem__(1, 5))),
    ("setitem unhashable", lambda: mutate({}, lambda d: d.__setitem__([], 1))),
    ("delitem", lambda: mutate({1: 2, 3: 4}, lambda d: d.__delitem__(1))),
    ("delitem missing", lambda: mutate({1: 2}, lambda d: d.__delitem__(5))),
    ("pop", lambda: {1: 2}.pop(1)),
    ("pop default", lambda: {1: 2}.pop(5, 0)),
    ("pop missing", lambda: {1: 2}.pop(5)),
    ("pop leaves", lambda: mutate({1: 2, 3: 4}, lambda d: d.pop(3))),
    ("popitem", lambda: {1: 2}.popitem()),
    ("popitem empty", lambda: {}.popitem()),
    ("popitem leaves", lambda: mutate({1: 2}, lambda d: d.popitem())),
    ("setdefault existing", lambda: {1: 2}.setdefault(1, 5)),
    ("setdefault new", lambda: mutate({1: 2}, lambda d: d.setdefault(2, 6))),
    ("setdefault none", lambda: mutate({}, lambda d: d.setdefault(2))),
    ("update dict", lambda: mutate({1: 2}, lambda d: d.update({1: 3, 4: 5}))),
    ("update pairs", lambda: mutate({}, lambda d: d.update([("a", 2)], x=3))),
    ("update kw", lambda: mutate({}, lambda d: d.update(a=1))),
    ("update self", lambda: mutate({1: 2}, lambda d: d.update(d))),
    ("update nothing", lambda: mutate({1: 2}, lambda d: d.update())),
    ("update bad", lambda: mutate({}, lambda d: d.update([1]))),
    ("update two", lambda: mutate({}, lambda d: d.update({}, {}))),
    ("update generator", lambda: mutate({}, lambda d: d.update((i, i * i) for i in range(4)))),
    ("clear", lambda: mutate({1: 2, 3: 4}, lambda d: d.clear())),
    ("copy", lambda: sorted({1: 2, 3: 4}.copy().items())),
    ("copy is new", lambda: (lambda d: d.copy() is d)({})),
    ("fromkeys", lambda: sorted(dict.fromkeys([1, 2]).items())),
    ("fromkeys value", lambda: sorted(dict.fromkeys("ab", 0).items())),
    ("fromkeys shared", lambda: (lambda d: d[1] is d[2])(dict.fromkeys([1, 2], []))),
    ("fromkeys instance", lambda: {}.fromkeys([5])),
    ("fromkeys big", lambda: len(dict.fromkeys(range(500)))),
    ("keys", lambda: sorted({1: 2, 3: 4}.keys())),
    ("values", lambda: sorted({1: 2, 3: 4}.values())),
    ("items", lambda: sorted({1: 2, 3: 4}.items())),
    ("len", lambda: len({1: 2, 3: 4})),
    ("bool", lambda: (bool({}), bool({0: 0}))),
    ("in", lambda: (1 in {1: 2}, 2 in {1: 2}, 2 not in {1: 2})),
    ("eq", lambda: {1: 2, 3: 4} == {3: 4, 1: 2}),
    ("eq values", lambda: {1: 2} == {1: 3}),
    ("eq keys", lambda: {1: 2} == {2: 2}),
    ("eq sizes", lambda: {1: 2} == {1: 2, 3: 4}),
    ("eq float", lambda: {1: 2} == {1.0: 2.0}),
    ("ne", lambda: {1: 2} != {1: 2}),
    ("eq list", lambda: {} == []),
    ("lt", lambda: {} < {}),
    ("or", lambda: sorted(({1: 2} | {3: 4, 1: 5}).items())),
    ("hash", lambda: hash({})),
]
for label, fn in cases:
    run(label, fn)

d = {1: 2}
e = d
d |= {3: 4}
print(sorted(d.items()), d is e)

try:
    {}[5]
except KeyError as e:
    print("KeyError", e.args)
try:
    {}.pop("k")
except KeyError as e:
    print("KeyError", e.args)
try:
    {}.popitem()
except KeyError as e:
    print("KeyError")
