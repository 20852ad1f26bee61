# __eq__ and __hash__ that change the dict or set being searched: every lookup, store and
# delete looks again at the table as that code left it, and the container stays whole.

armed = None  # what the next comparison involving a K runs first (once)


class K:
    """A key whose hashes all collide (and with no int used here)."""

    def __init__(self, name):
        self.name = name

    def __hash__(self):
        return -7777

    def __eq__(self, other):
        global armed
        action, armed = armed, None
        if action is not None:
            action()
        return isinstance(other, K) and self.name == other.name

    def __repr__(self):
        return "K(%r)" % self.name


def whole(label, c):
    """Prints the length, whether it agrees with iteration, and the sorted contents."""
    items = list(c)
    print(label, len(c), len(items) == len(c), sorted(repr(x) for x in items))


def grower(c, n):
    def grow():
        for i in range(n):
            if isinstance(c, dict):
                c[i] = i
            else:
                c.add(i)
    return grow


def attempt(fn):
    global armed
    try:
        return fn()
    except KeyError:
        return "KeyError"
    finally:
        armed = None


# The dict is emptied by the comparison of a lookup, a store, a delete and the others.
dict_ops = [
    ("get", lambda d, k: d.get(k)),
    ("store", lambda d, k: d.__setitem__(k, 5)),
    ("delete", lambda d, k: d.__delitem__(k)),
    ("contains", lambda d, k: k in d),
    ("pop", lambda d, k: d.pop(k, "absent")),
    ("setdefault", lambda d, k: d.setdefault(k, 7)),
]
for name, op in dict_ops:
    d = {K("a"): 0, K("b"): 1}
    armed = d.clear
    r = attempt(lambda: op(d, K("z")))
    whole("dict cleared by %s -> %r" % (name, r), d)

# The comparison of an insert makes the dict grow (and rehash) under the insert.
for n in (1, 5, 40):
    d = {K("a"): 0}
    armed = grower(d, n)
    attempt(lambda: d.__setitem__(K("new"), 1))
    whole("dict grown by %d during insert" % n, d)
    print(all(d[k] == k for k in range(n)), d.get(K("new")), d.get(K("a")))

set_ops = [
    ("add", lambda s, k: s.add(k)),
    ("contains", lambda s, k: k in s),
    ("remove", lambda s, k: s.remove(k)),
    ("discard", lambda s, k: s.discard(k)),
]
for name, op in set_ops:
    s = {K("a"), K("b")}
    armed = s.clear
    r = attempt(lambda: op(s, K("z")))
    whole("set cleared by %s -> %r" % (name, r), s)

for n in (1, 5, 40):
    s = {K("a")}
    armed = grower(s, n)
    attempt(lambda: s.add(K("new")))
    whole("set grown by %d during add" % n, s)


# A __hash__ that changes the container now and then: inserts and rehashes go on with the
# container as it is, and nothing is lost or counted twice.
class H:
    calls = 0

    def __init__(self, n, target):
        self.n = n
        self.target = target

    def __hash__(self):
        H.calls += 1
        if H.calls % 7 == 0 and self.target is not None:
            if isinstance(self.target, dict):
                self.target.pop("victim", None)
            else:
                self.target.discard("victim")
        return self.n

    def __eq__(self, other):
        return isinstance(other, H) and self.n == other.n


for kind in (dict, set):
    H.calls = 0
    c = kind()
    for i in range(60):
        if kind is dict:
            c["victim"] = 0
            c[H(i, c)] = i
        else:
            c.add("victim")
            c.add(H(i, c))
    print(kind.__name__, "hash mutating", len(list(c)) == len(c), all(H(i, None) in c for i in range(60)))
