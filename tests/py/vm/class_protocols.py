# User classes through the interpreter's protocols: with (suppression and exits on return
# and break), iteration ending by StopIteration, containment with and without
# __contains__, ** with a mapping object, operators and their reflected forms.

class CM:
    def __init__(self, name, suppress=False):
        self.name = name
        self.suppress = suppress
        self.log = []
    def __enter__(self):
        self.log.append("enter")
        return self
    def __exit__(self, t, v, tb):
        self.log.append(("exit", t.__name__ if t else None, v.args if v else None))
        return self.suppress

def body(kind, cm):
    for i in range(3):
        with cm:
            if kind == "return":
                return "returned"
            if kind == "break":
                break
            if kind == "continue":
                continue
            if kind == "raise":
                raise ValueError(i)
    return "done"

for kind in ("normal", "return", "break", "continue"):
    cm = CM(kind)
    print(kind, body(kind, cm), cm.log)
cm = CM("suppress", suppress=True)
print(body("raise", cm), cm.log)
cm = CM("propagate")
try:
    body("raise", cm)
except ValueError as e:
    print("propagated", e.args, cm.log)

class Countdown:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        return self
    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n

for v in Countdown(3):
    print("count", v)
else:
    print("loop else ran")
print(list(Countdown(4)), sum(Countdown(5)), 2 in Countdown(4), 9 in Countdown(4))

class Box:
    def __init__(self, items):
        self.items = items
    def __contains__(self, x):
        return x in self.items
    def __len__(self):
        return len(self.items)
    def __getitem__(self, i):
        return self.items[i]
b = Box([1, 2, 3])
print(2 in b, 5 in b, len(b), b[0], list(b), [x for x in b])

class Mapping:
    def keys(self):
        return ["a", "b"]
    def __getitem__(self, k):
        return k.upper()
def kw(**k):
    return sorted(k.items())
print(kw(**Mapping()), kw(z=1, **Mapping()))

class V:
    def __init__(self, v):
        self.v = v
    def __add__(self, o):
        return V(self.v + (o.v if isinstance(o, V) else o))
    def __radd__(self, o):
        return V(o + self.v)
    def __lt__(self, o):
        return self.v < o.v
    def __eq__(self, o):
        return isinstance(o, V) and self.v == o.v
    def __repr__(self):
        return "V(%d)" % self.v
print(V(1) + V(2), V(1) + 5, 5 + V(1), sorted([V(3), V(1), V(2)]), V(1) == V(1), V(1) != V(2))
acc = V(0)
for i in range(4):
    acc += i
print(acc)
