# Digits of pi from a streaming spigot over big integers (a linear fractional transform
# composed term by term, a digit taken out whenever it is settled), checked against pi
# computed independently by Machin's formula in fixed point.
def spigot(n):
    num, acc, den = 1, 0, 1
    k = 0
    digits = []
    while len(digits) < n:
        k += 1
        k2 = 2 * k + 1
        acc = (acc + 2 * num) * k2
        den *= k2
        num *= k
        if num > acc:
            continue
        d3 = (num * 3 + acc) // den
        d4 = (num * 4 + acc) // den
        if d3 != d4:
            continue
        digits.append(d3)
        acc = (acc - den * d3) * 10
        num *= 10
    return digits


def arctan_inv(x, one):
    total = term = one // x
    x2 = x * x
    k = 1
    sign = -1
    while term:
        term //= x2
        total += sign * (term // (2 * k + 1))
        sign = -sign
        k += 1
    return total


def machin(n):
    one = 10 ** (n + 10)
    pi = 4 * (4 * arctan_inv(5, one) - arctan_inv(239, one))
    return str(pi)[:n]


N = 3000
text = "".join(str(d) for d in spigot(N))
assert text == machin(N), "digits differ"
print(text[:12], text[-12:], sum(int(c) for c in text))
