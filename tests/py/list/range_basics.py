# range: construction, length, iteration, indexing, slicing, membership and attributes.


def run(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__)


args = [(0,), (5,), (-3,), (2, 9), (9, 2), (0, 10, 3), (10, 0, -3), (10, 0, 3), (-5, 5, 4), (5, -5, -4), (1, 2, 100),
        (0, -1, -1)]
for a in args:
    r = range(*a)
    print(a, r, len(r), bool(r), list(r), r.start, r.stop, r.step)

r = range(10, 0, -3)
cases = [
    ("index", lambda: r[1]),
    ("index -1", lambda: r[-1]),
    ("index -4", lambda: r[-4]),
    ("index 4", lambda: r[4]),
    ("index float", lambda: r[1.0]),
    ("empty index", lambda: range(0)[0]),
    ("slice", lambda: range(10)[2:8:3]),
    ("slice reverse", lambda: range(5)[::-1]),
    ("slice of stepped", lambda: range(0, 20, 3)[2:5]),
    ("slice negative of stepped", lambda: range(0, 20, 3)[::-2]),
    ("slice beyond", lambda: range(10)[100:]),
    ("slice list", lambda: list(range(10)[::-3])),
    ("slice step zero", lambda: range(3)[::0]),
    ("step zero", lambda: range(1, 2, 0)),
    ("float arg", lambda: range(1.5)),
    ("str arg", lambda: range("3")),
    ("no args", lambda: range()),
    ("four args", lambda: range(1, 2, 3, 4)),
    ("kw", lambda: range(stop=3)),
    ("bool arg", lambda: list(range(True, 4))),
    ("in", lambda: 4 in range(0, 10, 2)),
    ("in off step", lambda: 5 in range(0, 10, 2)),
    ("in negative", lambda: -3 in range(0, -10, -3)),
    ("in stop", lambda: -10 in range(0, -10, -2)),
    ("in float", lambda: 2.0 in range(3)),
    ("in float fraction", lambda: 1.5 in range(3)),
    ("in str", lambda: "a" in range(3)),
    ("in big", lambda: 2**40 in range(10)),
    ("not in", lambda: 3 not in range(3)),
    ("same object", lambda: (lambda x: x == x)(range(3))),
    ("store", lambda: range(3).__setitem__(0, 1)),
    ("attr store", lambda: setattr(range(3), "start", 1)),
    ("reversed", lambda: list(reversed(range(1, 10, 4)))),
    ("sum", lambda: sum(range(101))),
    ("enumerate", lambda: list(enumerate(range(3, 6)))),
    ("zip", lambda: list(zip(range(3), range(10, 13)))),
]
for label, fn in cases:
    run(label, fn)

total = 0
for i in range(1000):
    total += i
print(total)
for i in range(3, -3, -2):
    print(i, end=" ")
print()
for i in range(2**30 - 3, 2**30 + 2):
    print(i, end=" ")
print()
big = range(-2**31, 2**31 - 1)
print(big[0], big[-1], big[2**30], big[-2**31], 2**31 - 2 in big, 2**31 - 1 in big)
print(list(range(2**31 - 3, 2**31 - 1)), list(range(-2**31 + 2, -2**31, -1)))
