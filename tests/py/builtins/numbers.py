# abs, divmod, pow, round, sum, min, max, hash, bin/oct/hex, chr/ord: a table of calls per
# function; each prints its result or the type of the exception it raised.


def show(name, f, *args, **kw):
    try:
        r = f(*args, **kw)
        print(name, args, sorted(kw), "->", repr(r), type(r).__name__)
    except Exception as e:
        print(name, args, sorted(kw), "!!", type(e).__name__)


def table(name, f, cases):
    for case in cases:
        if isinstance(case, tuple):
            show(name, f, *case)
        else:
            show(name, f, case)


table("abs", abs, [0, 5, -5, -2**30, -2**31, -2**100, 2.5, -0.0, -3.5, True, False, "x", None])
table("divmod", divmod, [(7, 2), (-7, 2), (7, -2), (-7, -2), (0, 3), (7, 0), (2**70, 3), (-2**70, 7),
                         (7.5, 2), (-7.5, 2), (7, 0.0), ("a", 1)])
table("pow", pow, [(2, 10), (2, -1), (-2, 3), (0, 0), (2, 100), (2.0, 3), (4, 0.5),
                   (3, 4, 5), (2, 100, 7), (-2, 3, 5), (2, 3, -5), (2, 2**65, 10**9 + 7),
                   (2, 3, 0), (2.0, 3, 5), (2, 3, None), ("a", 2)])
table("round", round, [0, 7, -7, 2.5, 3.5, -2.5, 0.5, 1.5, -0.5, 2.4, 2.6, (7, 2), (7, 0),
                       (25, -1), (35, -1), (-25, -1), (15, -1), (149, -2), (150, -2), (250, -2),
                       (2**70 + 5, -1), (1234, -5), (2.5, None), (1.0, 1), (True,), ("a",),
                       (5, -400), (-5, -400), (2**70, -21), (2**70, -22), (-2**70, -22), (0, -3),
                       (5 * 10**39, -40), (15 * 10**39, -40), (-5 * 10**39, -40)])
print(round(1.25, 1) in (1.2, 1.3), type(round(1.25, 1)).__name__, round(-1.5), round(1e4 + 0.5))
table("sum", sum, [[], [1, 2, 3], (0.5, 0.5), ([[1], [2]], []), (range(101),), ([1, 2], 10),
                   ([1, "a"],), ("ab",), ([(1,), (2,)], ()), ([2**40, 2**40],), 5])
table("min", min, [[3, 1, 2], (3, 1, 3), "hello", ([],), [[2, 1], [1, 5]], (1, 2.5), ((), ), ([1, "a"],)])
table("max", max, [[3, 1, 2], (3, 1, 3), "hello", [], [1.5, 2], (1, "a")])
show("max", max, [], default=5)
show("min", min, [], default=None)
show("max", max, ["bb", "a", "ccc"], key=len)
show("min", min, ["bb", "a", "ccc", "d"], key=len)
show("max", max, "ab", "CD", "e", key=str.lower)
show("max", max, [(1, "b"), (1, "a"), (0, "z")], key=lambda t: t[0])
show("min", min, [3, 1, 3, 1], key=lambda v: -v)
print(max(iter([4, 9, 2])), max(x * x for x in range(-3, 2)))
table("hash", hash, [0, 1, 12345, True, False])
print(hash("abc") == hash("ab" + "c"), hash((1, "a")) == hash((1, "a")), hash(2.0) == hash(2))
show("hash", hash, [1])
show("hash", hash, {})
table("bin", bin, [0, 5, -5, 255, 2**40, -2**40, True])
table("oct", oct, [0, 8, -8, 2**40, 7])
table("hex", hex, [0, 255, -255, 2**64, -1, 10**20])
table("chr", chr, [65, 0, 127, 128, 0x20AC, 0xFFFF, 0x10000, 0x110000, -1, "a", 1.5])
print(len(chr(0x20AC)), len(chr(0x20AC).encode()), chr(97) is chr(97))
table("ord", ord, ["a", "€", "\x00", "\U0001F600", b"a", b"\xff", "ab", "", b"ab", b"", 5])
print([ord(c) for c in "Zürich"], "".join(chr(c) for c in range(72, 80)))
table("divmod-float", divmod, [(5.5, 1.5), (-5.5, 1.5)])
print(len(chr(0x10FFFF)), ord(chr(0x10FFFF)) == 0x10FFFF)
# float rounding at the ends of the float's range of digits
print([round(v, n) for v, n in ((1.5, 40), (1.5, -50), (-1.5, -50), (-1234.5, -2), (0.5, 0))])
print([repr(round(float(s), 2)) for s in ("inf", "-inf", "nan")])
