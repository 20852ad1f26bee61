# Complex numbers on values that are exact in single precision.
print(complex(), complex(1), complex(1, 2), complex('1+2j'), complex('-1.5-2.5j'), complex('2j'), complex('3'))
print(complex(1, 2j), complex(1j, 1j), complex(2.5), complex('  1+2j  '), complex('-j'), complex('+1J'))
print(2j, 1 - 2j, (1 + 2j) + (3 - 1j), (1 + 2j) * (3 - 1j), (1 + 2j) - 3, 2 * (1 + 1j), (4 + 2j) / 2)
print((1 + 2j) / (1 - 1j), (3 + 4j) / 1j, abs(3 + 4j), abs(-5j), -(1 + 1j), +(2 - 3j))
print((1 + 2j) == (1 + 2j), (1 + 0j) == 1, 1.0 == (1 + 0j), (1 + 1j) != 1, bool(0j), bool(1j), (2j).real, (2j).imag)
print((0j) ** 0, (0j) ** 2, 1j ** 0, repr(1 + 0j), repr(-1 - 1j), complex(-0.5, 0.25))
for s in ['1 + 2j', '1+2', 'j1', '1j+2', '', '()', '1+2jj']:
    try:
        print(complex(s))
    except ValueError:
        print(repr(s), 'ValueError')
for f in [lambda: (1 + 2j) // 1, lambda: (1 + 1j) / 0, lambda: 0j ** -1, lambda: 0j ** 1j]:
    try:
        f()
    except (TypeError, ZeroDivisionError) as e:
        print(type(e).__name__)
