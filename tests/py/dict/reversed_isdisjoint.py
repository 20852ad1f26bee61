# reversed() of a dict gives its keys in the reverse of iteration order; keys and items
# views answer isdisjoint with any iterable.
from collections import OrderedDict

d = {"a": 1, "b": 2, "c": 3, 10: 4, (1, 2): 5}
print(list(reversed(d)) == list(d)[::-1], list(reversed({})), sorted(reversed(d), key=repr))
o = OrderedDict([(3, "x"), (1, "y"), (2, "z")])
print(list(reversed(o)))
big = {i * 7: i for i in range(300)}
for i in range(0, 300, 3):
    del big[i * 7]
print(list(reversed(big)) == list(big)[::-1], len(list(reversed(big))))
try:
    for k in reversed(big):
        big[-1] = 0
except RuntimeError as e:
    print("RuntimeError", e)
print(d.keys().isdisjoint([7, 8]), d.keys().isdisjoint(["b"]), d.items().isdisjoint([("a", 1)]))
print(d.items().isdisjoint([("a", 2)]), {}.keys().isdisjoint([]), d.keys().isdisjoint(x for x in "xyz"))
print(d.keys().isdisjoint({"q": 1}), d.keys().isdisjoint(set()), d.keys().isdisjoint(d))
try:
    d.keys().isdisjoint(5)
except TypeError:
    print("TypeError")
