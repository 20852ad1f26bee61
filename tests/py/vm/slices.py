# Subscripts with slices: the stack-built slice of types that allow it (bytearray, memoryview)
# and heap slices of the others, in loads and stores.
b = bytearray(b"abcdefgh")
print(b[1:3], b[-3:], b[:2])
b[1:3] = b"XYZ"
print(b)
b[0:1] = b""
print(b)
m = memoryview(bytearray(b"0123456789"))
print(bytes(m[2:5]), bytes(m[-2:]))
m[0:2] = b"ab"
print(bytes(m))
l = [0, 1, 2, 3, 4, 5]
print(l[1:4], l[::-2])
l[1:3] = ["x"]
print(l)
s = "hello"
print(s[1:3], s[-2:])
t = (1, 2, 3)
print(t[1:], t[:-1])
for i in range(3):
    print(b[i:i + 2], l[i:i + 2])
