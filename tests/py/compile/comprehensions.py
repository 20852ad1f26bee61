# Comprehensions: conditions, nesting, closures and assignment expressions.
def f(data):
    a = [x * 2 for x in data if x % 2 if x > 1]
    b = {x: x * x for x in data}
    c = sorted({x % 3 for x in data})
    d = [(x, y) for x in range(3) for y in range(x)]
    e = [[y for y in range(x)] for x in range(4)]
    return a, sorted(b.items()), c, d, e

print(f([1, 2, 3, 4, 5, 6, 7]))

def closure_in_comp(n):
    return [(lambda: i * n)() for i in range(3)]
print(closure_in_comp(10))

def walrus(data):
    hits = [y for x in data if (y := x * 2) > 4]
    return hits, y
print(walrus([1, 2, 3, 4]))

def total(data):
    if (n := len(data)) > 2:
        return n
    return -n
print(total([1, 2, 3]), total([1]))

def dict_from_pairs(pairs):
    return {k: v for k, v in pairs if k}
print(sorted(dict_from_pairs([(1, 'a'), (0, 'b'), (2, 'c')]).items()))
