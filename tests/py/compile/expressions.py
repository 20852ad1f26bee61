# Operators, comparison chains and folded constants.
def f(a, b, c):
    return (a < b < c, a < b > c, a == b == c, a != b, a in [b, c], a not in (b,),
            a is None, a is not None, -a, +b, ~c, a ** 2, b // 2, c % 3, a / 4)

print(f(1, 2, 3))
print(f(3, 3, 3))
print(2 ** 10, 1 / 2, -(3), 7 // 2, 1 << 5, 0xff & 0x0f, 5 ^ 3, 2 ** 100)
print(1 < 2 < 3 < 4, 1 < 2 > 3, (1, 2) < (1, 3))
x = 5
print(0 <= x < 10, x if x > 3 else -x, not x, x and 0, x or 0)
print([1, 2] + [3], (1,) * 3, 'ab' * 2, {1: 2}.get(1), {1, 2} | {3})
print(1e3, 0.5, 2.5e-3, 12345678901234567890 - 1)
print((), (1,), (1, 2), [], {}, [[]], {'a': [1, (2, 3)]})
print(int('7') + len('abc'), str(3) + 'x', max(1, 9, 3), min([4, 2]))
