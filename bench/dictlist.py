# Building and querying lists and dicts.
def run(n):
    counts = {}
    items = []
    for i in range(n):
        key = i % 1000
        counts[key] = counts.get(key, 0) + 1
        items.append(key * 2)
    total = 0
    for k in counts:
        total += counts[k]
    evens = [x for x in items if x % 4 == 0]
    lookup = {x: x + 1 for x in range(2000)}
    hits = 0
    for x in items:
        if x in lookup:
            hits += lookup[x]
    items.sort()
    return total, len(evens), hits, items[len(items) // 2]


for _ in range(40):
    r = run(100000)
result = r
print(result)
assert result == (100000, 50000, 100000000, 1000), result
