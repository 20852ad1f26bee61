# list methods: a table of (description, function) cases, each printed with its result or the
# type of the exception it raised.


def run(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__)


def mutate(a, op):
    op(a)
    return a


cases = [
    ("append", lambda: mutate([1], lambda a: a.append(2))),
    ("append self", lambda: len(mutate([1, 2], lambda a: a.append(a)))),
    ("extend list", lambda: mutate([1], lambda a: a.extend([2, 3]))),
    ("extend tuple", lambda: mutate([1], lambda a: a.extend((2, 3)))),
    ("extend range", lambda: mutate([1], lambda a: a.extend(range(3)))),
    ("extend str", lambda: mutate([1], lambda a: a.extend("ab"))),
    ("extend self", lambda: mutate([1, 2, 3], lambda a: a.extend(a))),
    ("extend generator", lambda: mutate([], lambda a: a.extend(x * x for x in range(4)))),
    ("extend int", lambda: mutate([], lambda a: a.extend(5))),
    ("insert front", lambda: mutate([1, 2, 3], lambda a: a.insert(0, 9))),
    ("insert -10", lambda: mutate([1, 2, 3], lambda a: a.insert(-10, 0))),
    ("insert -1", lambda: mutate([1, 2, 3], lambda a: a.insert(-1, 9))),
    ("insert 100", lambda: mutate([1, 2, 3], lambda a: a.insert(100, 9))),
    ("insert empty", lambda: mutate([], lambda a: a.insert(5, 1))),
    ("pop", lambda: [1, 2, 3].pop()),
    ("pop 0", lambda: [1, 2, 3].pop(0)),
    ("pop -2", lambda: [1, 2, 3].pop(-2)),
    ("pop leaves", lambda: mutate([1, 2, 3], lambda a: a.pop(1))),
    ("pop single", lambda: mutate([1], lambda a: a.pop())),
    ("pop empty", lambda: [].pop()),
    ("pop out of range", lambda: [1].pop(1)),
    ("pop -2 of one", lambda: [1].pop(-2)),
    ("pop str index", lambda: [1].pop("0")),
    ("remove", lambda: mutate([1, 2, 3, 2], lambda a: a.remove(2))),
    ("remove missing", lambda: [1].remove(5)),
    ("remove equal float", lambda: mutate([1, 2], lambda a: a.remove(2.0))),
    ("count", lambda: [1, 2, 1, 1, "1"].count(1)),
    ("count none", lambda: [].count(1)),
    ("index", lambda: [5, 6, 7].index(7)),
    ("index start", lambda: [1, 2, 1, 1].index(1, 1)),
    ("index negative", lambda: [1, 2, 1, 1].index(2, -3, -1)),
    ("index missing", lambda: [1, 2, 1, 1].index(2, 2)),
    ("index big bounds", lambda: [1, 2, 3].index(3, -100, 100)),
    ("reverse", lambda: mutate([1, 2, 3, 4], lambda a: a.reverse())),
    ("reverse odd", lambda: mutate([1, 2, 3], lambda a: a.reverse())),
    ("reverse empty", lambda: mutate([], lambda a: a.reverse())),
    ("clear", lambda: mutate([1, 2, 3], lambda a: a.clear())),
    ("copy", lambda: [1, [2]].copy()),
    ("copy is new", lambda: (lambda a: a.copy() is a)([1])),
    ("append no arg", lambda: [].append()),
    ("insert one arg", lambda: [].insert(1)),
]

for label, fn in cases:
    run(label, fn)

# Items appended during iteration are visited; a list that shrinks ends the loop early.
a = [1, 2, 3]
seen = []
for x in a:
    seen.append(x)
    if x < 3:
        a.append(x + 10)
print(seen)
a = [1, 2, 3, 4, 5]
seen = []
for x in a:
    seen.append(x)
    a.pop()
print(seen, a)

# Growing and shrinking keeps the contents.
a = []
for i in range(1000):
    a.append(i)
while len(a) > 3:
    a.pop()
print(a)
a = list(range(100))
del a[10:]
print(a)
