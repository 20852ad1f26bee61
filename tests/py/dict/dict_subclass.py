# User subclasses of dict: methods, subscription, __missing__ and overridden __setitem__.


class D(dict):
    def keys_sorted(self):
        return sorted(self.keys())


d = D(a=1)
d["b"] = 2
d.update(c=3)
print(d.keys_sorted(), len(d), d["a"], d.get("z"), "b" in d, isinstance(d, dict))
del d["a"]
print(sorted(d.items()), d.pop("b"), sorted(d), d == {"c": 3}, {"c": 3} == d)


class Counter(dict):
    def __missing__(self, key):
        return 0


c = Counter()
for ch in "abracadabra":
    c[ch] += 1
print(sorted(c.items()), c["z"])


class Upper(dict):
    def __setitem__(self, key, value):
        super().__setitem__(key.upper(), value)

    def __getitem__(self, key):
        return super().__getitem__(key.upper())


u = Upper()
u["x"] = 1
print(u["X"], u["x"], list(u.keys()))
try:
    u["y"]
except KeyError:
    print("KeyError")
