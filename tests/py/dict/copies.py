# dict(d) of a plain dict: a copy that shares no table with the original, with deleted
# entries left out, keys of every kind (interned and heap strings, ints, tuples, instances
# with their own hash), and either dict changed afterwards without touching the other.
class Key:
    def __init__(self, k):
        self.k = k

    def __hash__(self):
        return self.k % 7

    def __eq__(self, other):
        return isinstance(other, Key) and self.k == other.k


def show(d):
    return sorted((repr(k) if not isinstance(k, Key) else "Key(%d)" % k.k, v) for k, v in d.items())


src = {"k%d" % i: i for i in range(40)}
src.update({i: -i for i in range(30)})
src[(1, "a")] = "tuple"
src.update({Key(i): i for i in range(10)})
for k in ("k3", "k4", 5, 6):
    del src[k]
copy = dict(src)
print(len(copy), copy == src, show(copy) == show(src), copy[Key(3)], Key(12) in copy)
copy["k3"] = 3
del copy["k10"]
copy[Key(4)] = "changed"
print(len(copy), len(src), "k3" in src, "k10" in src, src[Key(4)], copy[Key(4)])
for d in ({}, {"only": 1}, {1: 1, 2: 2}):
    c = dict(d)
    c["new"] = 0
    print(show(c), show(d))


class Sub(dict):
    pass


s = Sub(src)
print(type(s).__name__, len(s), s == src)
back = dict(s)
print(len(back), back == src)
