# Generators, generator expressions, yield from, closures and the iteration built-ins.
def counter(n):
    i = 0
    while i < n:
        yield i
        i += 1


def pairs(n):
    for i in counter(n):
        yield i, i & 15


def chained(k, n):
    for _ in range(k):
        yield from counter(n)


def make_adder(k):
    def add(x):
        return (x + k) & 0xffff
    return add


def run(n):
    total = 0
    for i, j in pairs(n):
        total += i ^ j
    total += sum(x & 7 for x in chained(4, n // 4))
    total += max(x % 1000 for x in counter(n // 2))
    add = make_adder(3)
    v = 0
    for _ in range(n // 2):
        v = add(v)
    acc = []
    g = counter(n // 4)
    for x in g:
        if x & 1023 == 0:
            acc.append(x)
    return total & 0xffffffff, v, len(acc), sorted(acc, reverse=True)[:3]


result = run(400000)
print(result)
assert result == (2688789671, 10176, 98, [99328, 98304, 97280]), result
