# The io module's in-memory streams and its open (the built-in one).
import io

print(io.__name__)
print(io.open is open)
s = io.StringIO()
s.write("ab")
s.write("c\nd")
print(repr(s.getvalue()))
s = io.StringIO("line1\nline2\n")
print(s.readline(), end="")
print(s.readlines())
b = io.BytesIO(b"xyz")
print(b.read(2), b.read(), b.read())
with io.StringIO("ctx") as f:
    print(f.read())
print(isinstance(io.StringIO(), io.StringIO), isinstance(io.BytesIO(), io.BytesIO))
