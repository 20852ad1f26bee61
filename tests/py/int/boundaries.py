# Small ints and big ints meet at 2**30: results come back small whenever they fit, and
# every operator agrees with exact arithmetic on both sides of the boundary.
B = 2 ** 30
vals = [0, 1, -1, 2, -2, 7, -7, B - 1, B, B + 1, -B, -B - 1, -B + 1, 2 ** 31 - 1, 2 ** 31, -2 ** 31,
        2 ** 32 - 1, 2 ** 32, 2 ** 63, -2 ** 63, 2 ** 64 + 3, -(2 ** 64) - 3, 10 ** 30, -10 ** 30]
print(B, B - 1, -B, -B - 1, (B - 1) + 1, (B + 1) - 2, -(-B), -(-B) - 1)
print(type(B).__name__, B == 1073741824, B - 1 < B, hash(B - 1) == B - 1)

for a in vals:
    row = [a + 1, a - 1, -a, ~a, abs(a), a * 3, a * a, a // 3, a % 3, a // -3, a % -3, a >> 1, a << 1,
           a & 0xFFFF, a | 1, a ^ -1, a & -B, a >> 40, a << 40]
    print(a, row)

for a in vals:
    for b in vals:
        line = [a + b, a - b, a * b, a & b, a | b, a ^ b, a < b, a <= b, a == b, a != b, a > b, a >= b]
        if b != 0:
            line += [a // b, a % b, divmod(a, b)]
        print(line)

# Shifts of negative numbers round toward negative infinity.
print(-1 >> 100, 1 >> 100, -7 >> 1, -8 >> 1, -(2 ** 100) >> 99, (-(2 ** 100) - 1) >> 100, -5 >> 200)
print(1 << 40, 1 << 100, -1 << 65, (2 ** 70) >> 70, 3 << 0)
for n in range(0, 70, 7):
    print(n, 1 << n, (1 << n) - 1, -(1 << n), (-(1 << n)) >> n, ((1 << n) + 12345) >> (n // 2))
