# A key function that looks at or changes the list being sorted: during the sort the list
# is empty; looking at it, copying it or clearing it is harmless, anything that stores into
# it makes the sort raise ValueError, and the list keeps its sorted items either way.

ops = [
    "a + a", "a * 2", "a[:]", "a[::-1]", "list(a)", "tuple(a)", "sorted(a)", "str(a)", "len(a)",
    "a == []", "9 in a", "a.count(1)", "a.copy()", "a.reverse()", "a.sort()", "a.clear()",
    "a.extend([])", "a.extend(a)", "a[0:0] = []", "a[:] = []", "del a[:]", "a[::2] = []",
    "del a[::2]", "a += []", "a *= 2", "a.append(9)", "a.insert(0, 9)", "a[:] = [9]", "a.extend([9])",
]
for op in ops:
    a = [3, 1, 2, 5, 4]
    env = {"a": a}
    code = compile(op, "op", "exec")

    def key(x):
        exec(code, env)
        return -x

    try:
        a.sort(key=key)
        outcome = "ok"
    except ValueError as e:
        outcome = "ValueError"
    print("%-16s %-10s %r" % (op, outcome, a))
