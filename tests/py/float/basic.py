# Float behaviour that single precision shares with CPython: exact values, special values,
# signs of zeros and the floor rules. (Results are chosen to be exact in 24 bits.)
print(0.1, 1.0, 1e16, 1e15, 0.0001, 0.00001, -0.0, float('inf'), float('-inf'), float('nan'))
print(1.5 + 2.25, 1.5 - 2.25, 1.5 * -2.0, 7.5 / 2, 2.0 ** 10, 2.0 ** -2, 0.5 ** 3, (-2.0) ** 3, 9.0 ** 0.5)
print(-7.5 // 2, -7.5 % 2, 7.5 % -2, 7.5 // -2, divmod(-0.0, 1.0), divmod(7.0, 2.0), divmod(-7.0, 2.0))
print(5.0 % 5.0, -5.0 % 5.0, 5.0 % -5.0, 0.0 // 3.0, -0.0 // 3.0, 1.0 // -4.0, -1.0 // 4.0)
print(float(), float(3), float(-2 ** 20), float(True), float('  1_000.5  '), float('Infinity'), float('-iNF'))
print(float('-nan'), float('+1.5e3'), float('.5'), float('5.'), float(b'2.5'), float('-0'), float('1e-3'))
print(1 == 1.0, 2 ** 20 == 2.0 ** 20, 0.5 < 1, 3 > 2.5, -0.0 == 0.0, float('nan') == float('nan'))
nan = float('nan')
print(nan != nan, nan < 1, nan > 1, nan == nan, 1.5 in [1.5], float('inf') > 10 ** 30)
print(abs(-2.5), -(2.5), +(-2.5), bool(0.0), bool(-0.0), bool(0.5), int(2.5), int(-2.5), round(2.5), round(3.5))
print(hash(2.0) == hash(2), hash(0.0) == hash(-0.0), 2.0 == 2, {2.0: 'x'}[2], 1 + True + 0.5)
print(3 * 0.5, 0.5 * 3, 1 / 2, 3 / 4.0, 2 ** 0.5 > 1.41, 10 ** -2 == 0.01, (-8.0) ** 2)
for bad in ['', '1e', '1e+', 'e5', '.', '1.2.3', '- 1', '1 2', 'infx', 'nanx', '0x10']:
    try:
        print(float(bad))
    except ValueError:
        print(repr(bad), 'ValueError')
for f in [lambda: 1.0 / 0, lambda: 1.0 // 0.0, lambda: 1.0 % 0, lambda: divmod(1.0, 0.0), lambda: 0.0 ** -1]:
    try:
        f()
    except ZeroDivisionError:
        print('ZeroDivisionError')
print(type((-8.0) ** (1 / 3)).__name__, type(2.0 ** 0.5).__name__)
print('%e|%g|%g|%f|%.2f|%10.3e|%-8.1f|%+g' % (0.0, 1e6, 123456.0, 1.5, 3.25, 1500.0, 2.5, 0.5))
print('{:.3f} {:e} {:g} {:%} {:.1%}'.format(0.125, 1.5, 0.0001, 0.25, 0.5))
