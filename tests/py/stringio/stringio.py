# io.StringIO and io.BytesIO: reading, writing, seeking, lines, closing.
import io


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


# Construction and getvalue.
print(repr(io.StringIO().getvalue()), repr(io.StringIO("abc").getvalue()), repr(io.StringIO(None).getvalue()))
print(repr(io.BytesIO().getvalue()), repr(io.BytesIO(b"abc").getvalue()))

# Writing at the end, in the middle, past the end.
s = io.StringIO("abc")
print(s.seek(0, 2), s.write("d"), repr(s.getvalue()), s.tell())
s.seek(1)
s.write("XY")
print(repr(s.getvalue()), s.tell())
s = io.StringIO()
for i in range(100):
    s.write("line %d\n" % i)
print(len(s.getvalue()), s.tell(), repr(s.getvalue()[-8:]))
b = io.BytesIO()
print(b.write(b"hello"), b.write(b" world"), b.getvalue(), b.tell())
b.seek(10)
b.write(b"x")
print(b.getvalue())
print(b.seek(3), b.read(2), b.tell(), b.read(), b.read(), b.tell())

# The initial value is not changed by writes.
init = "shared"
s = io.StringIO(init)
s.write("S")
print(init, repr(s.getvalue()))
ib = b"bytes!"
b = io.BytesIO(ib)
b.seek(0, 2)
b.write(b"?")
print(ib, b.getvalue())

# Reading: all, by size (characters for StringIO), lines.
s = io.StringIO("h\u00e9llo\nw\u00f6rld\n\nend")
print(repr(s.read(2)), repr(s.read(3)))
print(repr(s.readline()), repr(s.readline()), repr(s.readline()), repr(s.readline()), repr(s.readline()))
s.seek(0)
print(s.readlines())
s.seek(0)
print([line for line in s])
s.seek(0)
print(repr(s.read()), repr(s.read()), repr(s.read(5)))
s = io.StringIO("\u4e2d\u6587\u00e9x")
print(repr(s.read(1)), repr(s.read(2)), repr(s.read(10)))
b = io.BytesIO(b"a\nb")
print(b.readline(), b.readline(), b.readline())
b.seek(0)
print(b.readlines())
b = io.BytesIO(b"abcdef\nxyz")
print(b.readline(3), b.readline(-1), b.readline(0), b.readline(100))
b.seek(0)
print(b.read(0), b.read(-1))

# Seeking.
b = io.BytesIO(b"0123456789")
print(b.seek(3), b.seek(2, 1), b.seek(-1, 2), b.seek(-100, 1), b.seek(-100, 2), b.seek(50))

# Closing.
s = io.StringIO("abc")
print(s.flush(), s.close())
for name in ("read", "getvalue", "tell", "readline"):
    attempt("closed " + name, getattr(s, name))
attempt("closed write", lambda: s.write("x"))
attempt("closed seek", lambda: s.seek(0))
s.close()
with io.BytesIO(b"ctx") as f:
    print(f.read())
attempt("after with", lambda: f.read())
with io.StringIO() as f:
    f.write("inside")
    f.close()
print("closed inside with")

# Text written to a StringIO comes back as str; BytesIO gives bytes.
s = io.StringIO()
s.write("\u00e9")
s.write("t\u00e9")
s.seek(0)
print(repr(s.read()), type(s.getvalue()).__name__, type(io.BytesIO(b"x").read()).__name__)
print(type(io.StringIO()).__name__, type(io.BytesIO()).__name__)

# A size limit counts characters for StringIO and bytes for BytesIO.
s = io.StringIO("h\u00e9llo\n\u4e2d\u6587x\n")
print(repr(s.readline(2)), repr(s.readline(1)), repr(s.readline(10)), repr(s.readline(2)), repr(s.readline(5)), repr(s.readline()))
b = io.BytesIO("h\u00e9llo\n".encode())
print(b.readline(2), b.readline(1), b.readline())
