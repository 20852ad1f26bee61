# A float and an int that are equal hash alike, so either finds the other's dict entry,
# also beyond the machine word.
vals = [0, -1, 7, 2**30, -(2**30), 2**31 - 128, 2**31, -(2**31), 2**40, -(2**40), 3 * 2**50, 2**100, -(2**100)]
print(all(hash(float(v)) == hash(v) for v in vals if float(v) == v))
d = {v: i for i, v in enumerate(vals)}
print([d[float(v)] for v in vals if float(v) == v])
print({1e20: "x"}[int(1e20)], {float(2**64): 1}.get(2**64), hash(1.5) == hash(1.5))
inf = float("inf")
print(hash(inf) == hash(inf), hash(-inf) == hash(-inf), {inf: 1}[inf])
