# Hashes of tuples and frozensets spread: permutations and equal sums do not collide, and
# a dict keyed by grid points stays fast.
pts = [(x, y) for x in range(60) for y in range(60)]
print(len(set(hash(p) for p in pts)) > 3500)
print(hash((1, 2)) != hash((2, 1)), hash((1, 2)) == hash((1, 2)), hash(()) == hash(()))
print(hash((1, (2, 3))) != hash((1, (3, 2))), hash((1, 2.0)) == hash((1, 2)), hash((True,)) == hash((1,)))
fs = [frozenset({a, b}) for a in range(40) for b in range(a + 1, 40)]
print(len(set(hash(f) for f in fs)) > 700)
print(hash(frozenset({1, 2, 3})) == hash(frozenset({3, 2, 1})), hash(frozenset()) == hash(frozenset()))
print({1, 2} in {frozenset({2, 1})}, frozenset({1.0}) == frozenset({1}), hash(frozenset({1.0})) == hash(frozenset({1})))
grid = {}
for x in range(200):
    for y in range(200):
        grid[x, y] = x * y
print(len(grid), grid[199, 3], sum(grid[x, x] for x in range(200)))
big = (10 ** 30, -(10 ** 30), "x", None, 1.5)
print(hash(big) == hash(tuple(list(big))))
