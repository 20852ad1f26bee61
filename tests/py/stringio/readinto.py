# Streams reading into and writing from bytearrays.
import io

b = io.BytesIO(b"abcdef\nxyz")
buf = bytearray(4)
print(b.readinto(buf), buf, b.readinto(bytearray(20)), b.readinto(buf))
print(io.BytesIO(bytearray(b"xy")).getvalue())
b = io.BytesIO()
print(b.write(bytearray(b"hello")), b.getvalue())
