# Where arrays, bytearray and memoryview deliberately differ from CPython: unit-step slices
# only, no item deletion, integer membership and most ordered comparisons unsupported,
# single-precision floats, half-precision arrays, the range errors and the messages.
from array import array


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__, e)
    else:
        print(label, repr(r))


def store(target, index, value):
    target[index] = value


def delete(target, index):
    del target[index]


ba = bytearray(b"abcdef")
arr = array("h", [1, 2, 3, 4])
mv = memoryview(bytearray(b"xyz"))

# Slices with a step, and deletion.
for obj in (ba, arr, mv):
    attempt("stepped load", lambda: obj[::2])
    attempt("reversed load", lambda: obj[::-1])
    attempt("stepped store", lambda: store(obj, slice(None, None, 2), b"ab"))
    attempt("unit step", lambda: obj[0:2:1])
    attempt("del item", lambda: delete(obj, 0))
    attempt("del slice", lambda: delete(obj, slice(0, 1)))
print(ba, arr, bytes(mv))

# Slice stores need an array, bytearray, memoryview or bytes of the same item size.
b = bytearray(b"abcdef")
attempt("list source", lambda: store(b, slice(0, 2), [1, 2]))
attempt("str source", lambda: store(b, slice(0, 2), "ab"))
attempt("wider source", lambda: store(b, slice(0, 2), array("h", [1])))
attempt("bytes into h", lambda: store(arr, slice(0, 1), b"\x01\x00"))
attempt("i into h", lambda: store(arr, slice(0, 1), array("i", [1])))
attempt("H into h", lambda: store(arr, slice(0, 1), array("H", [65535])))
print(arr)
attempt("view wrong length", lambda: store(mv, slice(0, 2), b"xyz"))

# Membership: buffers are searched in a bytearray only; numbers are unsupported.
attempt("int in bytearray", lambda: 98 in bytearray(b"abc"))
attempt("bool in bytearray", lambda: True in bytearray(b"\x01"))
attempt("float in array", lambda: 1.0 in array("f", [1.0]))
attempt("int in array", lambda: 1 in array("i", [1]))
attempt("bytes in array", lambda: b"\x01" in array("B", [1]))
attempt("str in array", lambda: "x" in array("b"))
attempt("bytes in bytearray", lambda: b"bc" in bytearray(b"abcd"))

# Comparisons: byte-wise, equality for signed codes, ordering for unsigned ones only.
attempt("signed less", lambda: array("b", [1]) < array("b", [2]))
attempt("signed equal", lambda: array("b", [1]) == array("b", [1]))
attempt("float equal", lambda: array("f", [1.0]) == array("f", [1.0]))
attempt("double equal", lambda: array("d", [1.0]) == array("d", [1.0]))
attempt("different codes", lambda: array("i", [1]) == array("h", [1]))
attempt("unsigned and bytes", lambda: array("B", [2]) > b"\x01\x05")
attempt("H and B", lambda: array("H", [1]) == array("B", [1, 0]))
attempt("view less", lambda: memoryview(b"a") < b"b")
attempt("not a buffer", lambda: bytearray(b"a") < 5)

# Values out of range raise OverflowError (CPython: ValueError for bytes).
attempt("bytearray item", lambda: bytearray([256]))
attempt("bytearray append", lambda: bytearray().append(-1))
attempt("bytearray store", lambda: store(bytearray(1), 0, 300))
attempt("view store", lambda: store(memoryview(bytearray(1)), 0, 256))
attempt("array store", lambda: store(array("H", [0]), 0, 70000))
attempt("l is 32-bit", lambda: array("l", [2**31]))
attempt("L is 32-bit", lambda: array("L", [2**32]))
attempt("h from big int", lambda: array("h", [2**40]))
attempt("Q negative", lambda: array("Q", [-1]))
print(array("l", [2**31 - 1]), array("L", [2**32 - 1]))

# Type codes.
attempt("x", lambda: array("x"))
attempt("empty", lambda: array(""))
attempt("only the first character counts", lambda: array("bb", [1]))
attempt("unknown", lambda: array("z"))
attempt("bytes not a multiple", lambda: array("h", b"\x01\x02\x03"))
attempt("bytearray not a multiple", lambda: array("i", bytearray(5)))

# Floats are single precision; 'd' items are stored as doubles but read back as floats.
print(array("f", [1.1, 0.1, 1e-3]), array("d", [0.1, 1 / 3]), array("f", [2**24 + 1]))
print(bytes(array("d", [0.5])), array("d", b"\x9a\x99\x99\x99\x99\x99\xb9\x3f"))

# Half-precision arrays: round half up, overflow to infinity, gradual underflow.
h = array("e", [1.9999, 70000.0, 1e-40, 65504, 65520, 6e-8, 3e-8, -0.0, -1.5, float("inf")])
print(h, len(bytes(h)), bytes(array("e", [1.0, -2.0])))
h[0] = 0.333
h.append(1e5)
print(h[0], h[-1], list(array("e", b"\x00\x7e\x00\x7c\x01\x00\xff\x7b")))

# memoryview.cast: the length and the start must both fall on items of the new size.
m = memoryview(bytearray(8))
attempt("cast length", lambda: m[0:3].cast("h"))
attempt("cast offset", lambda: m[1:5].cast("h"))
attempt("cast offset ok", lambda: len(m[2:6].cast("h")))
attempt("cast x", lambda: list(m[0:2].cast("x")))

# A view of a bytearray that grew elsewhere keeps the bytes it viewed.
b = bytearray(b"abcd")
v = memoryview(b)
for i in range(100):
    b.append(i)
v[0] = 0x41
print(bytes(v), b[:4], len(b))
b = bytearray(b"0123456789")
vb = memoryview(b)
b[0:1] = vb[2:5]
print(b, bytes(vb[:3]))
b[0:6] = b""
print(b, len(vb))

# Other views and operators.
def store_iadd(v):
    v += b"x"
    return v


attempt("add to view", lambda: memoryview(b"a") + b"b")
attempt("iadd to view", lambda: store_iadd(memoryview(bytearray(b"a"))))
print(memoryview(bytearray(b"ab")) * 2, memoryview(b"ab") * 2, memoryview(b"x"))
print(bytearray(b"a") + "b", bytearray(b"a") == "a", "b" in bytearray(b"ab"))
