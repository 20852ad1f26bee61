# Built-in names loaded from the same place in a loop while the module's globals gain and
# lose a name that shadows them: a global defined after the built-in was found, through
# globals(), by exec, and deleted again.


def probe():
    return len([1, 2, 3]), abs(-4)


results = [probe() for _ in range(3)]
len = lambda x: "global len"
results.append(probe())
del len
results.append(probe())
globals()["abs"] = lambda x: "abs via globals()"
results.append(probe())
del globals()["abs"]
results.append(probe())
exec("len = lambda x: 'len via exec'", globals())
results.append(probe())
del len
exec("abs = lambda x: 'abs via exec'")
results.append(probe())
del abs
for i in range(3):
    if i == 1:
        len = lambda x: "len in a loop"
    results.append(probe())
for r in results:
    print(r)


# Many load sites in one function, alternating built-ins and globals, so that the sites share
# the interpreter's caches: each must still find its own name.
del len
g0, g1, g2 = "zero", "one", "two"
body = "\n".join("    out.append(%s)" % ("(g%d, len(g%d), abs(-%d))" % (i % 3, i % 3, i) if i % 2 else "g%d" % (i % 3))
                 for i in range(300))
exec("def many():\n    out = []\n" + body + "\n    return out\n")
first = many()
g1 = "ONE"
second = many()
print(len(first), first[:4], second[:4], sum(1 for a, b in zip(first, second) if a != b))
