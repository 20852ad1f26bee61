# Small-int arithmetic at the edges of the 31-bit range, where results become big ints, and
# the operators' floor semantics and mixed int/float operands.

top = 2 ** 30 - 1
bottom = -2 ** 30
print(top + 1, bottom - 1, -bottom, abs(bottom), bottom * -1, bottom // -1)
print(top * top, top * 2, -top * 3, (top + 1) - 1, type(top + 1 - 1))
print(1 << 40, 1 << 29, 1 << 30, 1 << 31, 1 << 32, -1 << 30, 3 << 62, 0 << 100)
print(1 >> 100, -1 >> 100, -5 >> 1, 5 >> 1, top >> 29, bottom >> 30, (1 << 40) >> 39)
print(7 // 2, -7 // 2, 7 // -2, -7 // -2, 7 % 2, -7 % 2, 7 % -2, -7 % -2)
print(divmod(7, 2), divmod(-7, 2), divmod(7, -2), divmod(bottom, -1), divmod(0, 5))
print(2 ** 10, 2 ** 30, 2 ** 31, (-2) ** 31, 3 ** 40, 2 ** -1, 10 ** 0, 0 ** 0, (-1) ** 99)
print(7 / 2, -7 / 2, 6 / 3, 1 / 4)
print(5 & 3, 5 | 3, 5 ^ 3, ~5, ~bottom, -1 & 0xff, bottom & top, bottom | top)
print(top < top + 1, bottom > bottom - 1, top == 2 ** 30 - 1, bottom <= -2 ** 30)

# running sums across the boundary stay exact
n = top - 5
acc = []
for i in range(10):
    n += 1
    acc.append(n)
print(acc[-1] - acc[0], acc[5], acc[6])
n = bottom + 5
for i in range(10):
    n -= 1
print(n)

# in-place operators on small ints
x = 100
x += top
x -= top
x *= 3
x //= 7
x %= 5
x **= 4
x <<= 3
x >>= 1
x |= 3
x ^= 1
x &= 0x3f
print(x)

# int and float mixed
print(1 + 0.5, 0.5 + 1, 3 * 0.5, 1 - 0.25, 2 ** 0.5 > 1.41, 1 < 1.5, 2.0 == 2, 3 > 2.5)
print(1.5 + 1.5, 1.5 * 2.0, 4.0 - 1.5, 1.5 < 2.5, 2.5 >= 2.5, -1.5, abs(-2.5))

# comparisons of big and small ints
big = 2 ** 40
print(big > top, -big < bottom, big == big, big != big + 1, big - big == 0)

# bools are ints
print(True + True, True * 10, -True, ~False, True << 3, 10 // True, True == 1, False < True)
print(sum([True, True, False]), 5 - True, 1.5 + True)

# ints as conditions
print(bool(0), bool(-1), bool(top), not bottom)
