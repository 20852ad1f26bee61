# A generator pipeline: records produced, parsed, filtered, transformed and windowed by a
# chain of generators and generator expressions, as a sensor-logging program would.
def readings(n):
    seed = 12345
    for i in range(n):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        yield "%d,%d,%d" % (i, seed % 1000, (seed >> 10) % 50)


def parse(lines):
    for line in lines:
        a, b, c = line.split(",")
        yield int(a), int(b), int(c)


def valid(rows):
    for row in rows:
        if row[1] >= 100:
            yield row


def scaled(rows, k):
    for t, v, ch in rows:
        yield t, v * k // 10, ch


def windows(rows, size):
    buf = []
    for row in rows:
        buf.append(row[1])
        if len(buf) == size:
            yield sum(buf) // size
            buf = []


def run(n):
    rows = scaled(valid(parse(readings(n))), 7)
    means = list(windows(rows, 8))
    peak = max(m for m in means)
    low = min(x for x in means if x > 0)
    channels = {}
    for t, v, ch in scaled(valid(parse(readings(n // 4))), 3):
        channels[ch] = channels.get(ch, 0) + 1
    return len(means), peak, low, sum(means) % 100003, len(channels), max(channels.values())


for _ in range(5):
    r = run(30000)
print(r)
assert r == (3372, 602, 168, 97046, 50, 160), r
