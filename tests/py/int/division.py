# Long division where quotient estimates go wrong: divisors whose top bit is set or clear in
# the top 32-bit half, odd and even numbers of 16-bit digits, quotient digits that must be
# corrected once or twice, and remainders that are zero, one or the divisor less one.
B = 1 << 32
cases = [
    # (dividend, divisor) written as limbs of 32 bits, lowest first
    ([0, 0, 0x80000000, 0x7FFFFFFF], [1, 0, 0x80000000]),
    ([0x00000003, 0x00000000, 0x80000000], [0x00000001, 0x00000000, 0x20000000]),
    ([0, 0, 0x8000, 0x7FFF], [1, 0, 0x8000]),
    ([0, 0xFFFE, 0, 0x8000], [0xFFFF, 0x8000]),
    ([0x89ABCDEF, 0x01234567, 0xFEDCBA98], [0x76543210, 0x80000001]),
    ([0xFFFFFFFF] * 9, [0xFFFFFFFF] * 3),
    ([0] * 8 + [1], [0xFFFFFFFF, 0xFFFFFFFF, 1]),
    ([0x12345678] * 12, [0, 0, 0, 0x10000]),
    ([7, 0, 0, 0, 0, 0, 0x40000000], [3, 0, 0x40000000]),
]


def value(limbs):
    x = 0
    for limb in reversed(limbs):
        x = x * B + limb
    return x


rows = [(value(a), value(b)) for a, b in cases]
# Divisors of 3 to 9 digits of 16 bits against dividends of up to 40 digits.
for dd in range(3, 10):
    d = (1 << (16 * dd - 1)) + 0x1234567 * dd
    for extra in (0, 1, 2, 7, 24):
        a = d * ((1 << (16 * extra)) + 12345) + (d - 1 if extra % 2 else 1)
        rows.append((a, d))
        rows.append((a, d | ((1 << (16 * dd - 2)) - 1)))
for a, b in rows:
    for x, y in ((a, b), (-a, b), (a, -b), (-a, -b)):
        q, r = divmod(x, y)
        assert q * y + r == x
        print(q % 1000000007, r % 1000000007, x // y == q, x % y == r)

# Quotients of one or two 16-bit digits of divisors of every size, the case estimated from
# the top bits alone: divisors whose low bits are all ones put the estimate furthest off.
for db in (33, 34, 47, 48, 49, 63, 64, 65, 95, 96, 97, 200, 513):
    for low_ones in (False, True):
        d = (1 << (db - 1)) | (0x5A5A5A5A5A5A5A5A5A5A % (1 << (db - 1)))
        if low_ones:
            d |= (1 << (db - 32)) - 1
        for q in (1, 2, 0xFFFF, 0x10000, 0xFFFFFFFE, 0xFFFFFFFF):
            for r in (0, 1, d - 1):
                a = q * d + r
                got = divmod(a, d)
                print(db, low_ones, got == (q, r), a // d == q, a % d == r)
