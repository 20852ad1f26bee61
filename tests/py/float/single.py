# Floats are single precision: results and their shortest texts differ from CPython's
# doubles, so the expected output is this system's own.
print(0.1 + 0.2, 1 / 3, 2 / 3, 100.0 / 7, 2.7 * 3, 1.1 * 1.1, sum([0.1] * 10))
print(3.14159265358979, 16777217.0, 123456789.0, float(2 ** 24 + 1), float(2 ** 128), 1e38 * 10)
print(float('1.0000001'), float('0.30000001'), 10 ** 20 / 3, int(1e10 / 3), 1 / 7 * 7 == 1.0)
print(hash(2.7) == hash(2), hash(-3.9) == hash(-3), 1e20 == 10 ** 20, 0.1 == 0.1000000001)
print('%.10f' % 0.1, '%.3e' % 1234567.0, '%g' % 3.14159265, '%.12g' % (1 / 3))
print(repr(-2j), repr(complex(-0.0, 1)), 1e-5 * 3, 5e-5 / 2)
