# Where this deque differs from CPython's: a third argument (or flags=1) makes a full deque
# raise, items cannot be deleted, and the messages.
from collections import deque


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__, e)
    else:
        print(label, repr(r))


d = deque((), 2, 1)
d.append(1)
d.append(2)
attempt("append full", lambda: d.append(3))
attempt("appendleft full", lambda: d.appendleft(0))
print(list(d))
print(d.popleft())
d.appendleft(5)
print(list(d))
attempt("extend full", lambda: d.extend([7]))
print(list(d))

e = deque((), 0, 1)
attempt("zero length full", lambda: e.append(1))

attempt("keyword flags", lambda: deque([1, 2, 3], maxlen=2, flags=1))
attempt("flags without maxlen", lambda: len(deque(range(20), None, 1)))
attempt("too many", lambda: deque([], 1, 0, 0))
attempt("negative maxlen", lambda: deque([], -1))
attempt("pop empty", lambda: e.pop())
attempt("popleft empty", lambda: e.popleft())


def delete(i):
    del d[i]


attempt("del item", lambda: delete(0))
print(list(d))

# The ring is allocated at once: a huge maxlen is refused.
attempt("huge maxlen", lambda: deque((), 2**31 - 1))
attempt("big int maxlen", lambda: deque((), 2**40))
