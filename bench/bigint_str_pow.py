# str(3 ** 100000): exponentiation by squaring and conversion of a 47713-digit number
# to decimal text, then back with int().
try:
    import sys

    sys.set_int_max_str_digits(0)  # CPython limits the digits of int/str conversions
except (ImportError, AttributeError):
    pass

n = 3 ** 100000
s = str(n)
print(len(s), s[:12], s[-12:])
m = int(s)
result = (m == n, m % 1000003)
print(*result)
assert result == (True, 799099), result
