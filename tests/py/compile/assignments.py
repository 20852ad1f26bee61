# Chained, swapped, unpacked and augmented assignments; deletions.
def f():
    a = b = c = []
    a.append(1)
    x, y = 1, 2
    x, y = y, x
    p, (q, r), [s] = 1, (2, 3), [4]
    first, *rest = [1, 2, 3, 4]
    *init, last = 'abc'
    m, *mid, n = range(5)
    d = {'k': 1}
    d['k'] += 5
    lst = [1, 2, 3, 4, 5]
    lst[1:3] = ['x']
    lst[0] *= 10
    del lst[-1]
    e = [0, 1, 2]
    del e[0], e[0]
    return b, c, x, y, p, q, r, s, first, rest, init, last, m, mid, n, d, lst, e

print(f())

def del_name():
    v = 1
    del v
    try:
        return v
    except NameError:
        return 'unbound'
print(del_name())

def slices(s):
    return s[1:], s[:2], s[::2], s[::-1], s[1:4:2]
print(slices([0, 1, 2, 3, 4]), 'abcdefg'[1:3], 'abc'[:-1])

def aug(n):
    n += 1
    n -= 3
    n *= 4
    n //= 3
    n **= 2
    n %= 7
    n <<= 2
    n >>= 1
    n |= 8
    n &= 12
    n ^= 5
    return n
print(aug(10))
