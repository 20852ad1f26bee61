# collections.deque with a maximum length: both ends, dropping at the other end when full,
# indexing, iteration and errors.
from collections import deque


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


d = deque((), 2)
d.append(1)
d.append(2)
d.append(3)
print(list(d), len(d), bool(d), d[0], d[-1], d)
d.appendleft(0)
print(list(d))
print(d.pop(), d.popleft(), len(d), bool(d), d)
attempt("pop empty", lambda: d.pop())
attempt("popleft empty", lambda: d.popleft())
attempt("index empty", lambda: d[0])

d = deque([1, 2, 3], 5)
d[1] = 20
d[-1] = 30
print(list(d), d[-3], d)
attempt("index out", lambda: d[3])
attempt("index negative out", lambda: d[-4])
attempt("index str", lambda: d["0"])


def store(i):
    d[i] = 0


attempt("store out", lambda: store(5))
d.extend(range(4))
print(list(d), len(d))
for x in d:
    print(x, end=" ")
print()

# A long run of appends and pops wraps the ring many times.
d = deque((), 3)
out = []
for i in range(20):
    d.append(i)
    if i % 3 == 0:
        out.append(d.popleft())
print(out, list(d))
for i in range(10):
    d.appendleft(-i)
print(list(d), [d[i] for i in range(len(d))])

# Zero length: everything is dropped at once.
d = deque([1, 2], 0)
d.append(3)
d.appendleft(4)
print(list(d), len(d), bool(d))

# Construction errors.
attempt("negative maxlen", lambda: deque([], -1))
attempt("maxlen str", lambda: deque([], "2"))
attempt("not iterable", lambda: deque(5, 2))

