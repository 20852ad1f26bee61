# User subclasses of list and tuple: methods, operators and slots work on the native part.


class L(list):
    def total(self):
        return sum(self)


a = L([3, 1, 2])
a.append(5)
a.extend((7,))
a.sort()
print(a, len(a), a.total(), a[0], a[-1], a[1:3], type(a).__name__)
a[0] = 10
del a[1]
a.insert(0, -1)
print(a, a.pop(), a.index(10), a.count(3), 3 in a, isinstance(a, list))
print(a == [-1, 10, 3, 5], [-1, 10, 3, 5] == a, a + [0], [0] + a, a * 2)
for x in a:
    print(x, end=" ")
print()


class Logged(list):
    def append(self, x):
        print("append", x)
        super().append(x)


b = Logged()
b.append(1)
b.append(2)
print(b, len(b))


class T(tuple):
    def first(self):
        return self[0]


t = T((1, 2, 3))
print(t, t.first(), len(t), t[1:], t.count(2), t.index(3), t == (1, 2, 3), (1, 2, 3) == t, t + (4,))
print(hash(t) == hash((1, 2, 3)), isinstance(t, tuple), tuple(t), list(t))
x, y, z = t
print(x, y, z)
