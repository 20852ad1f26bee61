# 1000 digits of pi by the unbounded spigot (Gibbons): big-int multiply, add and
# division with a one-digit quotient on numbers that grow to thousands of digits.


def pi_digits(n):
    q, r, t, k, m, x = 1, 0, 1, 1, 3, 3
    out = []
    while len(out) < n:
        if 4 * q + r - t < m * t:
            out.append(m)
            q, r, m = 10 * q, 10 * (r - m * t), (10 * (3 * q + r)) // t - 10 * m
        else:
            q, r, t, k, m, x = q * k, (2 * q + r) * x, t * x, k + 1, (q * (7 * k + 2) + r * x) // (t * x), x + 2
    return out


digits = pi_digits(1000)
text = "".join([str(d) for d in digits])
result = (text[:20], text[-20:], sum(digits))
print(*result)
assert result == ('31415926535897932384', '76611195909216420198', 4470), result
