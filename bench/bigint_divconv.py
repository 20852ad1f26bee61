# Big integers: division by small and by large divisors, divmod, and conversion between
# numbers and decimal or hexadecimal text.
def run():
    x = 3 ** 2500
    acc = 0
    for d in range(3, 300):
        q, r = divmod(x, d)
        acc += r + q % 1000
        acc += (x // (d * 10 ** 60 + 7)) % 9973
        acc += (x % (d ** 40 + 1)) % 101
    for i in range(40):
        s = str(x + i)
        acc += int(s[-6:]) + int(s) % 101
    h = hex(x)
    acc += len(h) + int(h, 16) % 1009
    y = 7 ** 2000
    parts = []
    while y:
        y, r = divmod(y, 10 ** 9)
        parts.append(r)
    acc += len(parts) + sum(parts) % 10007
    return acc


for _ in range(25):
    r = run()
print(r)
assert r == 3662314, r
