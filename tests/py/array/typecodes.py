# array.array with every type code: limits, out-of-range values, conversions and the raw
# bytes each code stores.
from array import array


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


# (code, lowest, highest) of every integer code. 'l'/'L' are 32-bit here (the value range
# shared with 64-bit machines is tested).
LIMITS = [
    ("b", -128, 127),
    ("B", 0, 255),
    ("h", -32768, 32767),
    ("H", 0, 65535),
    ("i", -(2**31), 2**31 - 1),
    ("I", 0, 2**32 - 1),
    ("q", -(2**63), 2**63 - 1),
    ("Q", 0, 2**64 - 1),
]
for code, lo, hi in LIMITS:
    a = array(code, [lo, hi, 0, 1, hi // 2])
    print(code, a, list(a), a[0] == lo, a[1] == hi, len(bytes(a)))
    attempt(code + " below", lambda: array(code, [lo - 1]))
    attempt(code + " above", lambda: array(code, [hi + 1]))
    attempt(code + " far above", lambda: array(code, [2**70]))
    attempt(code + " far below", lambda: array(code, [-(2**70)]))
    a = array(code, [0])
    attempt(code + " append below", lambda: a.append(lo - 1))
    print(code, "unchanged", a)

for code in "lL":
    a = array(code, [0, 1, 2**31 - 1])
    print(code, a, list(a))
    attempt(code + " negative", lambda: array(code, [-1]))

# Floats: exactly representable values survive both widths.
for code in "fd":
    a = array(code, [0.0, -1.5, 0.25, 1e10, 3, -7, True])
    print(code, a, [type(x).__name__ for x in a])
    a[0] = 2
    print(a[0], a[-1])
    attempt(code + " str", lambda: array(code, ["1"]))
    attempt(code + " complex", lambda: array(code, [1j]))
    attempt(code + " none", lambda: array(code, [None]))
print(array("f", [float("inf"), -float("inf")]), array("d", [float("nan")])[0] != array("d", [float("nan")])[0])

# Integers refuse floats and strings; bools are integers.
for code in "bBhHiIlLqQ":
    attempt(code + " float", lambda: array(code, [1.0]))
    attempt(code + " str", lambda: array(code, ["1"]))
    print(code, array(code, [True, False]))

# The raw bytes of each code (little-endian machines).
print(bytes(array("h", [1, -2])), bytes(array("H", [0x1234])), bytes(array("i", [-1])))
print(bytes(array("q", [-2])), bytes(array("Q", [2**63])), bytes(array("f", [1.0])), bytes(array("d", [-2.0])))
print(array("h", b"\x01\x00\xff\xff"), array("I", bytes(8)), array("d", bytes(8)))
attempt("bytes not a multiple", lambda: array("h", b"\x01\x02\x03"))
print(array("b", bytearray(b"\x80\x7f")), array("B", array("b", [1, 2])))

# Bad type codes.
for code in ["x", "z", "c"]:
    attempt("code %r" % code, lambda: array(code))
attempt("code int", lambda: array(1))
attempt("no args", lambda: array())
attempt("too many args", lambda: array("b", [], []))
attempt("keyword", lambda: array("b", initializer=[]))
