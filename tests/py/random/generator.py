# The generator's outputs after seed(n) against the algorithm written out here step by step,
# and the draws built on it, with their errors.
import random

M = 0xFFFFFFFF


class Reference:
    def __init__(self, seed):
        self.pad, self.n, self.d, self.dat = seed & M, 69, 233, 0

    def step(self):
        pad = (self.pad + self.dat + self.d * self.n) & M
        pad = ((pad << 3) | (pad >> 29)) & M              # rotate left 3
        self.pad = pad
        self.n = pad | 2
        self.d ^= ((pad << 31) | (pad >> 1)) & M          # rotate right 1
        self.dat = (self.dat ^ (pad & 0xFF) ^ ((self.d >> 8) & 0xFF) ^ 1) & 0xFF
        return (pad ^ (pad >> 18) ^ ((self.d << 5) & M) ^ (self.dat << 1)) & M

    def random(self):
        # The low 23 bits as the fraction of a float in [1, 2), less 1: k / 2^23 exactly.
        return (self.step() & 0x7FFFFF) / 8388608

    def randrange(self, start, stop, step=1):
        span = stop - start + (step - 1 if step > 0 else step + 1)
        count = abs(span) // abs(step) * (1 if (span < 0) == (step < 0) else -1)  # truncating division
        mask = 1
        while count & mask < count:
            mask = (mask << 1) | 1
        while True:
            k = self.step() & mask
            if k < count:
                return start + step * k


for seed in [0, 1, 42, 12345, 2**32 - 1, -1, 2**40 + 7, -2**35]:
    random.seed(seed)
    got = [random.getrandbits(32) for _ in range(6)]
    ref = Reference(seed)
    want = [ref.step() for _ in range(6)]
    print(seed, got == want, got[:3])

random.seed(7)
ref = Reference(7)
print([random.random() for _ in range(4)] == [ref.random() for _ in range(4)])
print([random.getrandbits(k) for k in (1, 5, 16, 31)] == [ref.step() & ((1 << k) - 1) for k in (1, 5, 16, 31)])
print([random.randrange(10) for _ in range(8)] == [ref.randrange(0, 10) for _ in range(8)])
print([random.randrange(-5, 100, 7) for _ in range(8)] == [ref.randrange(-5, 100, 7) for _ in range(8)])
print([random.randrange(10, 0, -3) for _ in range(8)] == [ref.randrange(10, 0, -3) for _ in range(8)])
print([random.randint(1, 6) for _ in range(8)] == [ref.randrange(1, 7) for _ in range(8)])
print([random.choice("abcde") for _ in range(8)] == ["abcde"[ref.randrange(0, 5)] for _ in range(8)])
print(abs(random.uniform(2, 4) - (2 + 2 * ref.random())) < 1e-5)

random.seed(99)
first = [random.random() for _ in range(5)]
random.seed(99)
print(first == [random.random() for _ in range(5)], all(0 <= x < 1 for x in first))
random.seed(2**31)
print(random.getrandbits(32) == Reference(2**31).step())

# Bounds: the full word range and draws that stay inside their range.
print(random.randint(-2**31, 2**31 - 1) is not None, set(random.randrange(3) for _ in range(200)) == {0, 1, 2})
print(all(10 >= random.randint(5, 10) >= 5 for _ in range(200)), random.randint(4, 4), random.randrange(7, 8))
print(sorted(set(random.randrange(10, 0, -3) for _ in range(200))), random.getrandbits(0))
print(0 <= random.randrange(-2**31, 2**31 - 1) + 2**31 < 2**32, 0 <= random.getrandbits(32) < 2**32)

# seed(0xEDA4BABA) leaves the generator unseeded: it takes its seed from the hardware again.
random.seed(0xEDA4BABA)
a = [random.getrandbits(32) for _ in range(3)]
random.seed(0xEDA4BABA)
b = [random.getrandbits(32) for _ in range(3)]
print(a != b, a != [Reference(0xEDA4BABA).step() for _ in range(3)])


def attempt(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)


attempt("getrandbits(33)", lambda: random.getrandbits(33))
attempt("getrandbits(-1)", lambda: random.getrandbits(-1))
attempt("randrange(5, 5)", lambda: random.randrange(5, 5))
attempt("randrange(0)", lambda: random.randrange(0))
attempt("randrange(0, 10, -1)", lambda: random.randrange(0, 10, -1))
attempt("randrange(0, 10, 0)", lambda: random.randrange(0, 10, 0))
attempt("randrange(5, 5, 1)", lambda: random.randrange(5, 5, 1))
attempt("randrange(1.5)", lambda: random.randrange(1.5))
attempt("randint(3, 2)", lambda: random.randint(3, 2))
attempt("choice([])", lambda: random.choice([]))
attempt("choice(5)", lambda: random.choice(5))
attempt("uniform('a', 1)", lambda: random.uniform("a", 1))
attempt("seed('x')", lambda: random.seed("x"))
