# bytearray: construction, indexing, slice stores that grow and shrink, growth, operators,
# comparisons with bytes, printing and the methods shared with bytes.


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


def store(target, index, value):
    target[index] = value


# Construction.
print(bytearray(), bytearray(3), bytearray(0), bytearray(b"abc"), bytearray([1, 2, 255]))
print(bytearray("ab", "utf-8"), bytearray("h\u00e9", "utf-8"), bytearray(range(3)), bytearray((65, 66)))
print(bytearray(bytearray(b"xy")), bytearray(memoryview(b"mv")), bytearray(iter([7])), bytearray(True))
attempt("str alone", lambda: bytearray("ab"))
attempt("int with encoding", lambda: bytearray(3, "utf-8"))
attempt("negative", lambda: bytearray(-1))
attempt("float", lambda: bytearray(1.5))
attempt("bad item", lambda: bytearray(["a"]))
attempt("too many", lambda: bytearray(b"", "a", "b", "c"))
ba = bytearray(b"abc")
print(bytearray(ba) is ba, bytearray(ba) == ba)

# Indexing gives ints; stores take ints 0..255.
b = bytearray(b"hello")
print(b[0], b[-1], len(b), b[1:3], b[:], b[4:100], b[-2:])
b[0] = 72
b[-1] = 0x21
print(b)
attempt("index out", lambda: b[5])
attempt("store out", lambda: store(b, -6, 1))
attempt("store str", lambda: store(b, 0, "a"))
attempt("store float", lambda: store(b, 0, 1.0))
attempt("index str", lambda: b["0"])
print(b)

# Slice stores from bytes, bytearray and memoryview.
b = bytearray(b"abcdef")
b[1:3] = b"XYZ"
print(b)
b[0:0] = bytearray(b"<")
print(b)
b[len(b):] = b">"
print(b)
b[2:5] = b""
print(b, len(b))
b[:] = memoryview(b"new")
print(b)
b[1:2] = b
print(b)
b[:] = b""
print(b, len(b), bool(b))
for i in range(40):
    b[len(b):] = bytes([i])
print(b[:5], len(b))

# Growth.
b = bytearray()
for i in range(300):
    b.append(i & 0xFF)
print(len(b), b[255], b[299], b[:3])
b.extend(b"xyz")
b.extend([1, 2])
b.extend(range(3))
b.extend(bytearray(b"!"))
print(b[-9:])
c = bytearray(b"ab")
c.extend(c)
c.extend(c)
print(c)
attempt("append str", lambda: b.append("a"))
attempt("extend int", lambda: b.extend(5))
print(len(b))

# Operators.
print(bytearray(b"ab") * 2, bytearray(b"ab") * 0, bytearray(b"ab") * -1, 2 * bytearray(b"c"))
print(bytearray(b"ab") + b"cd", bytearray(b"ab") + bytearray(b"!"), b"x" + bytearray(b"y"))
d = bytearray(b"q")
e = d
d += b"rs"
d *= 2
print(d, e is d)
print(b"bc" in bytearray(b"abcd"), b"" in bytearray(b""), b"xa" in bytearray(b"abc"), bytearray(b"c") in bytearray(b"abc"))
print(bytearray(b"a") == b"a", b"a" == bytearray(b"a"), bytearray(b"a") == bytearray(b"a"), bytearray(b"a") != b"b")
print(bytearray(b"a") < b"b", bytearray(b"b") <= b"a", bytearray(b"ab") > b"a", bytearray(b"a") >= bytearray(b"a"))
print(bytearray(b"a") == 5, bytearray(b"a") == "a", bytearray(b"") == b"", bytearray(b"\x00") == b"")
attempt("hash", lambda: hash(bytearray(b"a")))
attempt("add int", lambda: bytearray(b"a") + 1)
attempt("add list", lambda: bytearray(b"a") + [1])

# Iteration and conversion.
print(list(bytearray(b"\x00\x7f\xff")), bytes(bytearray(b"ab")), list(map(hex, bytearray(b"\x10"))))
print(repr(bytearray(b"it's \"q\"\n\t\\")), str(bytearray(b"x")), bytearray(b"\x80\xff"))

# Methods shared with bytes return bytearrays.
s = bytearray(b"  Hello, World  ")
print(s.strip(), s.lstrip(), s.rstrip(), s.upper(), s.lower(), s.split(b","), s.split())
print(s.find(b"o"), s.rfind(b"o"), s.index(b"W"), s.count(b"l"), s.replace(b"l", b"L"))
print(s.startswith(b"  H"), s.endswith(b"  "), s.strip().decode(), s.hex()[:8], bytearray(b"\xab").hex())
print(bytearray(b",").join([b"a", bytearray(b"b")]), bytearray(b"a b").partition(b" "), s.isspace())
print(bytearray(b"a").decode("utf-8"), bytearray(b"a\xc3\xa9").decode())
print(type(s.strip()).__name__, type(s.split()[0]).__name__, type(bytearray(b"x").replace(b"x", b"y")).__name__)
