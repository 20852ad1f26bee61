# Deeply nested and self-containing containers: hashing, comparing and printing them runs
# out of C stack, which must raise RuntimeError rather than crash.
t = ()
for i in range(500000):
    t = (t,)
u = ()
for i in range(500000):
    u = (u,)
a = [1]
a.append(a)
b = [1]
b.append(b)
d = {}
d[1] = d
e = {}
e[1] = e
tests = [
    ("hash tuple", lambda: hash(t)),
    ("compare tuples", lambda: t == u),
    ("compare lists", lambda: a == b),
    ("order lists", lambda: a < b),
    ("compare dicts", lambda: d == e),
    ("repr tuple", lambda: repr(t)),
    ("repr list", lambda: repr(a)),
]
for label, fn in tests:
    try:
        fn()
        print(label, "no error")
    except RuntimeError:
        print(label, "RuntimeError")
print(a is a[1], len(t), a == a)
