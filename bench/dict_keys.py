# Dictionaries keyed by strings and by integers: counting, grouping, membership, updates,
# deletion and iteration over items.
def run(n):
    words = ["k%d" % (i * 37 % 3000) for i in range(n)]
    counts = {}
    for w in words:
        counts[w] = counts.get(w, 0) + 1
    groups = {}
    for i, w in enumerate(words):
        groups.setdefault(w[:3], []).append(i)
    squares = {}
    for i in range(n):
        squares[i * 7919 % 100003] = i
    total = 0
    for k in range(0, 100003, 7):
        if k in squares:
            total += squares[k]
    for w, c in counts.items():
        total += c * len(w)
    for k in list(squares):
        if k & 1:
            del squares[k]
    merged = dict(counts)
    merged.update({"x%d" % i: i for i in range(500)})
    attrs = {"name": "board", "pins": 48, "flash": 4096, "ram": 512}
    for i in range(n):
        total += attrs["pins"] + len(attrs["name"])
        attrs["flash"] = i
    return total, len(counts), len(groups), len(squares), len(merged), attrs["flash"]


for _ in range(24):
    r = run(10000)
print(r)
assert r == (7715263, 3000, 100, 5000, 3500, 9999), r
