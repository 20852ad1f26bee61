# memoryview over bytes, bytearray and array: reading, writing through a view of a
# bytearray or array, slices that share memory, slice assignment, cast and hex.
from array import array


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


def store(target, index, value):
    target[index] = value


# Views of bytes are read-only.
m = memoryview(b"abc")
print(m[0], m[-1], len(m), list(m), bytes(m), m[1:].hex(), bool(m), bool(memoryview(b"")))
attempt("store into bytes view", lambda: store(m, 0, 1))
attempt("slice store into bytes view", lambda: store(m, slice(0, 1), b"x"))
attempt("index out", lambda: m[3])
attempt("index str", lambda: m["a"])
attempt("not a buffer", lambda: memoryview(5))
attempt("list", lambda: memoryview([1]))
attempt("no args", lambda: memoryview())

# Views of a bytearray write through.
ba = bytearray(b"abcdef")
m = memoryview(ba)
m[0] = 65
m[-1] = 70
print(ba, m[0], len(m))
m[1:3] = b"XY"
print(ba)
m[3:5] = bytearray(b"__")
print(ba)
m[0:2] = memoryview(b"12")
print(ba)
attempt("wrong length", lambda: store(m, slice(0, 2), b"xyz"))
attempt("store str", lambda: store(m, 0, "a"))
print(ba)

# Slices of a view share its memory, and views of views too.
s = m[2:5]
print(len(s), bytes(s), s[0], list(s))
s[0] = 0x2A
print(ba, m[2], memoryview(bytearray(b"abc"))[1:][0])
t = s[1:]
t[1] = 0x21
print(ba, bytes(t))
v = memoryview(m)
v[0] = 0x30
print(ba, bytes(memoryview(s)))
print(bytes(m[10:]), len(m[4:2]), bytes(m[:-4]))

# Views of arrays see their items.
a = array("h", [1, -2, 3])
ma = memoryview(a)
print(len(ma), ma[1], list(ma), list(ma[1:]))
ma[0] = -7
print(a)
print(a)

# cast between item sizes.
c = memoryview(bytearray(b"\x01\x00\x02\x00\x03\x00\x04\x00"))
h = c.cast("H")
print(len(h), list(h), h[1])
h[1] = 0x0102
print(bytes(c))
i = c.cast("i")
print(len(i), list(i), list(i.cast("b")))
print(len(memoryview(bytearray(4)).cast("H")))
attempt("cast bad length", lambda: memoryview(bytearray(6)).cast("i"))
print(list(memoryview(b"\xff\x01").cast("b")), list(memoryview(b"\x00\x00\x80\x3f").cast("f")))

# Comparison and conversion.
print(memoryview(b"ab") == b"ab", memoryview(b"ab") == memoryview(bytearray(b"ab")), memoryview(b"a") == 1)
print(bytearray(memoryview(b"xy")[1:]), m.hex(), memoryview(b"\x01\x02").hex())
print(list(iter(memoryview(bytearray(b"\x05\x06")))))

# tobytes copies the viewed bytes, from the view's offset.
print(memoryview(b"view").tobytes(), memoryview(bytearray(b"abcdef"))[2:4].tobytes(),
      memoryview(bytearray(b"\x01\x00\x02\x00")).cast("h").tobytes())
