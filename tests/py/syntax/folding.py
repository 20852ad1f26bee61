# Constant expressions are folded at parse time; the results must equal run-time ones.
print(2 ** 10, 1 + 2 * 3 - 4 // 3, 1 | 6 ^ 3 & 5, 1 << 4 >> 2)
print(1 / 2, 2 ** -1, -(3), -2 ** 2, ~5, ~-1, +7)
print(7 // 2, -7 // 2, 7 % -2, -7 % 2, 7.5 // 2, 7.5 % 2)
print(1 << 40, 2 ** 64, -2 ** 64, (1 << 100) >> 99, 10 ** 20 // 3)
print(0x7fffffff + 1, -0x40000000 - 1, 0x3fffffff + 1)
print(True + 1, (1, 2) + (3,), (1, (2, 3), 'a', None, ...))
print(True or x, False and x, not 0, not 'a', not (), 0 or '' or 5)
print(1 == 1.0, 3 * 'ab')

# Faulty constant expressions are left to run time and raise only when run.
def div():
    return 1 / 0

def shift():
    return 1 << -1

def mod():
    return 5 % 0

for f in (div, shift, mod):
    try:
        f()
    except (ZeroDivisionError, ValueError) as e:
        print(f.__name__, type(e).__name__)

# Parentheses and tuples.
t = (1,)
print(t, (1, 2), (), ((), ()), (1), type((1)).__name__)
print([1, 2, 3], [(1, 2)], {1: (2, 3)}[1])
a = [0, 1, 2, 3, 4]
print(a[1:3], a[::2], a[1], a[-1])
m = {}
m[1, 2] = 'tuple key'
print(m[(1, 2)])

# Doc strings and lone constants are statements without effect.
def documented():
    """A doc string."""
    42
    return 'ok'
print(documented())
