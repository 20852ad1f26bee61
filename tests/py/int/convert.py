# int() from strings, bytes, floats and other ints; text in bases.
print(int(), int(5), int(-7), int(True), int(2 ** 40), int(3.99), int(-3.99), int(1e6), int(-0.5))
print(int('0x10', 0), int('0x10', 16), int('0o17', 0), int('0b101', 0), int('  -1_000  '), int('+42'))
print(int('1_000_000_000_000_000_000_000'), int('-12345678901234567890123'), int(' 0 '), int('00'))
print(int('z', 36), int('ZZ', 36), int('-ff', 16), int('0', 0), int('00', 0), int(b'123'), int(b"77", 8))
print(int('10', 2), int('777', 8), int('11' * 40, 2), int('f' * 50, 16))
for s in ['', ' ', '1 2', '0x', '010', '12a', '-', '+-1', '1.5', '0b2']:
    for base in [0, 10]:
        try:
            print(repr(s), base, int(s, base))
        except ValueError:
            print(repr(s), base, 'ValueError')
for bad in [(10, 1), (10, 37), ('5', -1)]:
    try:
        int('5', bad[1])
    except ValueError:
        print('ValueError for base', bad[1])
for v in [float('inf'), float('-inf')]:
    try:
        int(v)
    except OverflowError:
        print('OverflowError')
try:
    int(float('nan'))
except ValueError:
    print('ValueError')
try:
    int([1])
except TypeError:
    print('TypeError')

# Text round trips.
for n in [0, 1, -1, 255, -256, 2 ** 30, 2 ** 64 - 1, -(2 ** 100), 10 ** 50 + 1]:
    for base in [2, 8, 10, 16, 36]:
        digits = '0123456789abcdefghijklmnopqrstuvwxyz'
        m, t = abs(n), ''
        while m:
            m, r = divmod(m, base)
            t = digits[r] + t
        t = ('-' if n < 0 else '') + (t or '0')
        assert int(t, base) == n, (n, base)
    print(n, str(n), repr(n), bin(n), oct(n), hex(n))
print('%d %x %o %X %5d|%-5d|%05d' % (2 ** 40, 2 ** 40, 2 ** 40, -(2 ** 40), 7, 7, -42))
print('{:,} {:_} {:_x} {:#b}'.format(10 ** 12, -(10 ** 12), 2 ** 40, 2 ** 33))
