# Mixed big-int work: factorials, binomials by exact division, Fibonacci by doubling,
# modular powers and bit operations on numbers of hundreds to thousands of digits.


def fact(n):
    r = 1
    for i in range(2, n + 1):
        r *= i
    return r


def fib(n):
    # (F(n), F(n + 1)) by the doubling formulas
    if n == 0:
        return 0, 1
    a, b = fib(n >> 1)
    c = a * (2 * b - a)
    d = a * a + b * b
    if n & 1:
        return d, c + d
    return c, d


def powmod(b, e, m):
    r = 1
    b %= m
    while e:
        if e & 1:
            r = r * b % m
        b = b * b % m
        e >>= 1
    return r


f = fact(1500)
binom = f // (fact(700) * fact(800))
print(len(str(f)), binom % 1000000007)
F, _ = fib(50000)
print(F.bit_length(), F % 998244353)
m = (1 << 1279) - 1
print(powmod(3, m - 1, m) == 1)
acc = 0
x = fact(400)
for i in range(2000):
    acc ^= (x >> (i % 300)) & ((1 << 700) - 1)
    acc += x // (i + 7) - (x % (i + 13))
result = (acc % 1000000009, (-x) >> 100 < 0, ~x & 0xffff)
print(*result)
assert result == (503901009, True, 65535), result
