# readinto() with a byte count (an extension over CPython).
import io

b = io.BytesIO(b"abdexyz")
buf = bytearray(6)
print(b.readinto(buf, 2), buf)
print(b.readinto(buf, 100), buf)
