# Big ints to and from text at the sizes where the conversions change method: chunks of nine
# decimal digits (and three chunks a pass), the divide-and-conquer split of long numbers, the
# split of long texts, and the bases that are powers of two. Each value is checked by its
# round trip and summarised by a checksum of its text, so the output stays short.
try:
    import sys

    sys.set_int_max_str_digits(0)  # CPython limits the digits of int/str conversions
except (ImportError, AttributeError):
    pass


def summary(s):
    return len(s), s[:6], s[-6:], sum(s.encode()) % 9973


# Around the edges of nine-digit chunks and of a pass of three.
for n in [8, 9, 10, 17, 18, 19, 26, 27, 28, 36, 54, 55, 81, 82]:
    for v in [10 ** n - 1, 10 ** n, 10 ** n + 1, -(10 ** n), 10 ** n // 7 * 3]:
        s = str(v)
        assert int(s) == v, n
        print(n, s if len(s) < 30 else summary(s))

# Long numbers: below and above the split into halves in both directions (about 14400 digits
# for text, 12000 characters for parsing), odd and even numbers of 16-bit digits.
for bits in [1000, 33333, 47999, 48000, 48017, 40000, 60000, 97000]:
    v = 3 ** (bits * 631 // 1000) + bits
    s = str(v)
    assert int(s) == v, bits
    assert int(s[:12000]) == v // 10 ** (len(s) - 12000) if len(s) > 12000 else True
    print(bits, summary(s), summary(str(-v)), summary(s[:12001]), int(s[:12001]) % 1000003)
    for f, base in [(bin, 2), (oct, 8), (hex, 16)]:
        t = f(v)
        assert int(t, base) == v and int(t[2:], base) == v
        print(base, summary(t))
    print(summary(str(int(s, 36))), summary('%x' % (v * 7)), summary('{:_b}'.format(v >> 999)))
