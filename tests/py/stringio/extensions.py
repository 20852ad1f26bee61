# Stream behaviour that deliberately differs from CPython: positions count bytes, write()
# takes a length and an offset, readinto() a byte count, a negative absolute seek is an
# OSError, every operation but close() on a closed stream raises, and an int creates an
# empty stream with that capacity.
import io

s = io.StringIO("h\u00e9llo")
print(repr(s.read(2)), s.tell(), repr(s.read()), s.tell())
b = io.BytesIO()
print(b.write(b"abcdef", 2), b.write(b"abcdef", 3, 2), b.write(b"abcdef", 10, 2), b.write(b"xyz", -1, 9), b.getvalue())
try:
    b.seek(-1)
except OSError as e:
    print("OSError", e.args[0])
s.close()
try:
    s.flush()
except ValueError as e:
    print("ValueError:", e)
s.close()
s = io.StringIO(100)
print(repr(s.getvalue()), s.write("ok"), repr(s.getvalue()))
s = io.StringIO("abc")
for line in s:
    print(repr(line))
print(list(io.BytesIO(b"1\n2\n\n3")))
