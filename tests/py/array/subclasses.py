# Subclasses of bytearray and array: methods, operators, views and growth work on the
# native part of the instance.
from array import array


class Buffer(bytearray):
    def total(self):
        return sum(self)


b = Buffer(b"abc")
b.append(100)
b.extend(b)
b.extend([1, 2])
print(bytes(b), len(b), b.total(), b[0], b[-1], bytes(b[1:3]), type(b).__name__)
b[0] = 65
b[1:2] = b"XY"
print(bytes(b), b.find(b"XY"), bytes(b.upper()), b"XY" in b)
m = memoryview(b)
print(bytes(m[:3]), len(m), isinstance(b, bytearray))


class Samples(array):
    def mean(self):
        return sum(self) / len(self)


s = Samples("h", [1, 2, 3])
s.append(6)
s.extend(s)
print(list(s), len(s), s.mean(), s[3], list(memoryview(s)[:2]))
