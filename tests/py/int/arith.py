# Big-int arithmetic against identities and against results printed by CPython.
print(-7 // 2, -7 % 2, 7 % -2, 7 // -2, -7 // -2, -7 % -2)
big = 10 ** 40 + 7
print(-big // 2, -big % 2, big % -2, big // -2, divmod(-big, 10 ** 20 + 1), divmod(big, -(10 ** 20 + 1)))
print(2 ** -1, 2 ** 0, 0 ** 0, (-2) ** 3, (-2) ** 64, 2 ** 100, (-3) ** 41, 10 ** 50 // 3 ** 20)
print(7 ** 77, (7 ** 77) % 1000000007, pow(2, 10), pow(-5, 3))

# Powers, products and quotients of numbers with thousands of digits.
a = 3 ** 5000
b = 7 ** 3000 + 12345
q, r = divmod(a, b)
print(q * b + r == a, 0 <= r < b, len(str(a)), len(str(b)), len(str(q)))
print((a * b) // b == a, (a * b) % b, (a * b) // a == b)
print(str(a)[:30], str(a)[-30:], str(b)[:30])
print(a % 1000000007, b % 998244353, (a - b) % 65537, (-a) % 65537, (-a) // b == -(q + 1))
f = 1
for i in range(1, 301):
    f *= i
print(f)
print(f // (2 ** 200), f >> 200, f % (2 ** 64), f & (2 ** 64 - 1), -f >> 300, (-f) & 0xFFFFFFFF)
print(f.bit_length(), (-f).bit_length(), (2 ** 40).bit_length(), (-2 ** 30).bit_length(), (0).bit_length())

# Bitwise operations with negative numbers use two's complement.
x, y = -(2 ** 70 + 12345), 2 ** 65 - 3
print(x & y, x | y, x ^ y, ~x, ~y, x & -1, x | 0, (x & y) + (x | y) == x + y)
print(-1 & (2 ** 100), -(2 ** 100) | 1, -(2 ** 100) ^ -(2 ** 99), (-(2 ** 100)) & (2 ** 100))

# Mixed with floats, bools and sequences.
print(True + 2 ** 40, 2 ** 40 * False, 2 ** 31 / 2 ** 30)
print(3 * "ab", 2 * [1, 2], (1,) * 3, 0 * "x", 3 * b"z")
print(10 ** 30 / 10 ** 28, (10 ** 30 + 1) / 10 ** 30, 1 / 4, -1 / 4, 7 / -2)
print(sorted([2 ** 40, -2 ** 40, 5, -5, 2 ** 30, 2 ** 30 - 1]))
print(max(2 ** 100, 2 ** 99), min(-2 ** 100, 3), sum([2 ** 62] * 8), abs(-2 ** 80))
d = {2 ** 40: "a", 5: "b"}
print(d[2 ** 40], d[10 - 5], (2 ** 40 + 0) in d, hash(2 ** 30 - 1) == 2 ** 30 - 1)
