# bytes: construction, indexing, slicing, iteration, operators, repr, hex and decode.


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


# Construction.
attempt("empty", lambda: bytes())
attempt("zeros", lambda: bytes(3))
attempt("zero len", lambda: bytes(0))
attempt("negative", lambda: bytes(-1))
attempt("list", lambda: bytes([65, 66, 0, 255]))
attempt("tuple", lambda: bytes((1, 2)))
attempt("range", lambda: bytes(range(5)))
attempt("out of range", lambda: bytes([256]))
attempt("negative item", lambda: bytes([-1]))
attempt("non-int item", lambda: bytes(["a"]))
attempt("from bytes", lambda: bytes(b"abc"))
attempt("from str", lambda: bytes("h\u00e9", "utf-8"))
attempt("from str no encoding", lambda: bytes("abc"))
attempt("from str errors", lambda: bytes("abc", "utf-8", "strict"))
attempt("too many", lambda: bytes(b"a", "utf-8"))
attempt("int with encoding", lambda: bytes(3, "utf-8"))
attempt("not iterable", lambda: bytes(1.5))
b = b"abc"
print(bytes(b) is b)

# Indexing gives ints; slices give bytes.
data = b"\x00hello\xff"
print(len(data), [data[i] for i in range(len(data))], data[-1], data[-len(data)])
attempt("index out", lambda: data[8])
attempt("index neg out", lambda: data[-9])
attempt("index str", lambda: data["a"])
for a in (None, -3, 0, 2, 10):
    for c in (None, -1, 3, 20):
        print(a, c, data[a:c])
print(list(b"abc"), list(b""), [x for x in b"\x01\x02"])

# Operators.
print(b"ab" + b"cd", b"" + b"x", b"x" + b"")
print(b"ab" * 3, b"ab" * 0, 2 * b"xy", b"ab" * -1)
attempt("bytes + int", lambda: b"ab" + 1)
attempt("bytes * bytes", lambda: b"ab" * b"c")
print(b"b" in b"abc", b"" in b"abc", b"abcd" in b"abc", b"x" not in b"abc")
pairs = [(b"a", b"b"), (b"b", b"a"), (b"a", b"a"), (b"a", b"ab"), (b"\xff", b"\x00"), (b"", b"")]
for p, q in pairs:
    print(p, q, p < q, p <= q, p == q, p != q, p > q, p >= q)
print(b"a" == "a", b"a" == 97, b"abc" == b"ab" + b"c")
attempt("bytes < int", lambda: b"a" < 1)
d = {b"key": 1}
print(d[b"k" + b"ey"], hash(b"ab") == hash(b"a" + b"b"))

# repr.
for x in [b"", b"abc", b"it's", b'say "hi"', b"both ' and \"", b"\\", b"\n\r\t\x00\x7f\x80\xff",
          "h\u00e9".encode()]:
    print(repr(x), str(x))

# hex, decode.
print(b"\x01\xff".hex(), b"".hex(), b"\x01\xff".hex(":"), b"abc".hex("-"), bytes(range(16)).hex())
print(repr(b"abc".decode()), repr(b"h\xc3\xa9".decode("utf-8")), repr(b"".decode()))
try:
    b"\xff".decode()
except UnicodeError:
    print("decode bad UnicodeError")
