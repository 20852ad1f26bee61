# Deques made without a maxlen grow without bound; with a maxlen they keep the newest items.
from collections import deque

# A breadth-first search over a small grid, the usual use of an unbounded queue.
GRID = [
    "S..#......",
    ".#.#.####.",
    ".#...#....",
    ".####.#.#.",
    "......#.#G",
]


def bfs(grid):
    rows, cols = len(grid), len(grid[0])
    start = goal = None
    for r, row in enumerate(grid):
        for c, ch in enumerate(row):
            if ch == "S":
                start = (r, c)
            elif ch == "G":
                goal = (r, c)
    queue = deque([start])
    dist = {start: 0}
    peak = 1
    while queue:
        r, c = queue.popleft()
        if (r, c) == goal:
            return dist[(r, c)], peak
        for dr, dc in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            nr, nc = r + dr, c + dc
            if 0 <= nr < rows and 0 <= nc < cols and grid[nr][nc] != "#" and (nr, nc) not in dist:
                dist[(nr, nc)] = dist[(r, c)] + 1
                queue.append((nr, nc))
        peak = max(peak, len(queue))
    return None, peak


print("bfs", bfs(GRID))

# Growth from either end, across the wrap point of the ring, keeps the order.
d = deque()
print(repr(d), len(d), bool(d), d.maxlen)
for i in range(20):
    if i % 3 == 0:
        d.appendleft(i)
    else:
        d.append(i)
print(list(d), len(d), d[0], d[-1], d[7])
for _ in range(5):
    d.popleft()
d.extend(range(100, 130))
d.appendleft(-1)
print(len(d), d[0], d[-1], list(d)[:8])
while len(d) > 3:
    d.pop()
print(repr(d))
d[1] = "x"
print(d, 5 in d, "x" in d)

# Construction by keyword and position, and from other iterables.
print(deque("abc"), deque(range(4), 2), deque(maxlen=3), deque([1, 2], maxlen=5).maxlen)
print(deque(iterable=[1, 2]), deque((x * x for x in range(5)), None))
e = deque(range(10), 3)
print(e, e.maxlen)

# Extending a deque by itself doubles it once.
f = deque([1, 2, 3])
f.extend(f)
print(f)
g = deque([1, 2], 3)
g.extend(g)
print(g)


def attempt(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as exc:
        print(label, type(exc).__name__)


attempt("pop empty", lambda: deque().pop())
attempt("popleft empty", lambda: deque().popleft())
attempt("index empty", lambda: deque()[0])
attempt("not iterable", lambda: deque(5))
attempt("bad maxlen", lambda: deque([], "2"))
attempt("negative maxlen", lambda: deque([], -1))

# Many items: the ring keeps doubling and every item stays in place.
big = deque()
for i in range(5000):
    big.append(i)
    if i % 4 == 0:
        big.appendleft(-i)
print(len(big), big[0], big[-1], sum(big))
total = 0
while big:
    total += big.popleft()
print(total, len(big))

# Equality compares the items in order, whatever the maxlen; clear empties either kind.
print(deque([1, 2]) == deque([1, 2], 5), deque([1, 2]) == deque([2, 1]), deque() == deque([], 1),
      deque([1]) == [1], deque([1]) != deque([1]))
h = deque(range(6), 4)
h.clear()
h.append("a")
big = deque(range(50))
big.clear()
big.appendleft("b")
print(h, len(h), big, len(big))

# rotate and extendleft, on growing and bounded deques, full and not.
for make in (lambda: deque(range(6)), lambda: deque(range(6), 6), lambda: deque(range(6), 9)):
    r = make()
    r.rotate()
    a = list(r)
    r.rotate(-3)
    b = list(r)
    r.rotate(13)
    c = list(r)
    r.rotate(-600)
    r.rotate(0)
    print(a, b, c, list(r), r.maxlen)
one = deque([1])
one.rotate(5)
empty = deque()
empty.rotate(3)
print(one, empty)
left = deque([9], 4)
left.extendleft("abc")
print(left)
left.extendleft(range(3))
print(left)
grow = deque([0])
grow.extendleft(range(1, 20))
grow.extendleft(grow)
print(len(grow), list(grow)[:5], list(grow)[-3:])
