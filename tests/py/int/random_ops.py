# Random big-int arithmetic compared line by line with CPython: operands of 1 to about 600
# digits (many near the small-int boundary and negative), from a fixed linear congruential
# generator so that both interpreters see the same numbers.
state = 12345


def rnd(n):
    global state
    state = (state * 1103515245 + 12345) % 2147483648
    return state % n


def number():
    kind = rnd(6)
    if kind == 0:
        return (1 << 30) + rnd(5) - 2 - (1 << 31) * rnd(2)
    if kind == 1:
        return -rnd(1000)
    bits = 1 + rnd([40, 200, 2000, 64][kind - 2])
    x = 0
    while x.bit_length() < bits:
        x = (x << 15) | rnd(32768)
    x >>= x.bit_length() - bits
    return -x if rnd(2) else x


checksum = 0
for i in range(400):
    a, b = number(), number()
    line = [a + b, a - b, a * b, a & b, a | b, a ^ b, ~a, -b, abs(a), a < b, a == b, a >= b]
    if b != 0:
        line += [a // b, a % b, divmod(a, b)]
    s = rnd(200)
    line += [a << s, a >> s, b >> (s * 7)]
    line += [a ** rnd(6), int(str(a)) == a, int(hex(a), 16) == a, int(bin(b), 0) == b, int(oct(a), 8) == a]
    for v in line:
        if not isinstance(v, tuple):
            checksum = (checksum * 31 + v) % 1000000007
    if i % 20 == 0:
        print(i, line)
print(checksum)
