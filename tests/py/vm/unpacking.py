# Sequence unpacking: plain and starred targets, nested targets, from tuples, lists,
# strings, ranges, dicts and iterators, swaps, and the errors (by type).

a, b = 1, 2
a, b = b, a
print(a, b)
a, b, c = [1, 2, 3]
print(a, b, c)
(a, b), c = (1, 2), 3
print(a, b, c)
[a, [b, c]] = [1, (2, 3)]
print(a, b, c)
a, b = "xy"
print(a, b)
a, b, c = range(3)
print(a, b, c)
a, b = {"k": 1, "j": 2}
print(a, b)
a, b = iter([5, 6])
print(a, b)

first, *rest = [1, 2, 3, 4]
print(first, rest)
*init, last = (1, 2, 3, 4)
print(init, last)
a, *mid, z = range(6)
print(a, mid, z)
a, *mid, z = "ab"
print(a, mid, z)
*everything, = (7, 8)
print(everything)
a, *b, c, d = iter(range(10))
print(a, b, c, d)
head, *tail = "x"
print(head, tail)

# targets that are attributes and subscripts
lst = [0, 0, 0]
d = {}
lst[0], lst[2], d["k"] = 1, 2, 3
print(lst, d)
lst[1:3] = 9, 8
print(lst)

# unpacking in for loops and comprehensions
for i, (x, y) in enumerate([(1, 2), (3, 4)]) if False else [(0, (1, 2)), (1, (3, 4))]:
    print(i, x + y)
print([x * y for x, y in [(1, 2), (3, 4)]])
print(sorted({k: v for k, *v in [(1, 2, 3), (4, 5)]}.items()))

# errors
def attempt(fn):
    try:
        fn()
        print("ok")
    except (ValueError, TypeError) as e:
        print(type(e).__name__)

def too_many():
    a, b = [1, 2, 3]
def too_few():
    a, b, c = (1, 2)
def iter_too_few():
    a, b = iter([1])
def iter_too_many():
    a, b = iter([1, 2, 3])
def star_too_few():
    a, *b, c = [1]
def not_iterable():
    a, b = 5

for fn in (too_many, too_few, iter_too_few, iter_too_many, star_too_few, not_iterable):
    attempt(fn)
