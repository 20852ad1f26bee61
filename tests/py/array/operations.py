# array.array: indexing, unit-step slices (load and store), growth, operators, comparisons
# of unsigned arrays with bytes-like objects, iteration and printing.
from array import array


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


a = array("h", [1, -2, 3, -4, 5])
print(a[0], a[-1], a[1], len(a), bool(a), bool(array("h")))
attempt("index out", lambda: a[5])
attempt("index negative out", lambda: a[-6])
attempt("index str", lambda: a["1"])
attempt("index float", lambda: a[1.0])
a[0] = 100
a[-1] = -100
print(a)

# Slices copy; stores of other arrays resize the array.
print(a[1:3], a[:0], a[3:], a[-2:], a[10:20], a[:])
b = a[1:3]
b[0] = 7
print(a, b)
a[1:3] = array("h", [9, 9, 9, 9])
print(a, len(a))
a[0:5] = array("h")
print(a, len(a))
a[len(a):] = array("h", [11, 12])
print(a)
a[:] = a
print(a)
a[1:1] = a
print(a)


def store(target, index, value):
    target[index] = value


attempt("store list", lambda: store(a, 0, [1]))
attempt("store float", lambda: store(a, 0, 1.5))
print(a)

# append and extend from iterables, buffers and the array itself.
c = array("i")
for i in range(20):
    c.append(i * i)
print(c, len(c))
c.extend([1, 2])
c.extend(range(3))
c.extend(array("i", [-1, -2]))
print(c[-7:])
c.extend(c)
print(len(c), c[:3], c[27:30])
d = array("i", [1])
d.extend(d)
d.extend(d)
print(d)
attempt("extend non-iterable", lambda: c.extend(5))
attempt("append str", lambda: c.append("x"))
attempt("extend bad item", lambda: c.extend([1, "x"]))
print(len(c))

# Operators.
e = array("b", [1, 2])
print(e + array("b", [3]), e * 3, 3 * e, e * 0, e * -2, array("b") * 5)
f = e
f += array("b", [4])
print(f, e, f is e)
f *= 2
print(f, e is f)
f *= 1
print(f)
f *= 0
print(f, len(f))
f += array("b", [1])
print(f)
attempt("add list", lambda: e + [1])
attempt("mul str", lambda: e * "2")
attempt("mul float", lambda: e * 2.0)
attempt("sub", lambda: e - e)
attempt("hash", lambda: hash(e))

# Equality of same-code arrays; unsigned arrays order like bytes.
print(array("b", [1]) == array("b", [1]), array("b", [1]) == array("b", [2]), array("b", [1]) != array("b", [2]))
print(array("B", [1, 2]) < array("B", [1, 3]), array("B", [1, 2]) <= array("B", [1, 2]))
print(array("B", b"ab") == b"ab", array("B") == array("B"), array("h", [1]) == 1, array("h", [1]) == [1])

# Iteration reads the length afresh.
g = array("H", [1, 2, 3])
for x in g:
    if x == 1:
        g.append(4)
    print(x, end=" ")
print()
print(list(iter(array("d", [0.5]))), sum(array("i", range(100))), max(array("b", [3, -1, 7])))

# Construction from other arrays, iterables of known and unknown length.
print(array("i", array("h", [1, 2])), array("h", range(3)), array("h", [1, 2]))
print(array("h", iter([5, 6])), array("B", b""), array("B", bytearray(b"xy")), array("d", [1, 2.5]))
print(repr(array("i")), repr(array("i", [1, 2])), str(array("b", [-1])))
