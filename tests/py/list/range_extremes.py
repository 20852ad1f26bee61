# Ranges at the ends of the machine word: every bound from -2**31 to 2**31 - 1 works, the
# iterator stops without wrapping round, and lengths up to 2**31 are exact.
print(range(-2**31), list(range(0, -2**31, -2**30)), len(range(-2**31, 0)))
print(list(range(2**31 - 2, 2**31 - 1, 2**30)), list(range(-2**31 + 1, -2**31, -2**30)))
print(list(range(-2**31, 2**31 - 1, 2**31 - 1)), list(range(2**31 - 1, -2**31, -(2**31 - 1))))
print(list(range(-2**31, -2**31 + 2)), list(range(-2**31 + 2, -2**31, -1)))
print(range(-2**31, 2**31 - 1, 2**31 - 1)[2], len(range(-2**31, 2**31 - 1, 2**31 - 1)))
print(range(0, 2**31 - 1, 3)[-1], 5 in range(-2**31, 2**31 - 1), range(10)[2**31 - 1:])
print(list(range(-2**31 + 2**30, 2**31 - 1, 2**30)[::-1]))
print([0, 1][-2**31:], [0, 1, 2][: -2**31], (0, 1)[2**31 - 1:])
print(list(reversed(range(-2**31, -2**31 + 3))), next(reversed(range(2**30))))
