# getattr, setattr, hasattr, delattr and dir on instances, classes and modules; bound
# methods made by attribute loads; a failed class statement.
import io


def show(label, f, *args):
    try:
        r = f(*args)
        print(label, "->", repr(r) if not callable(r) else "callable")
    except Exception as e:
        print(label, "!!", type(e).__name__)


class Thing:
    kind = "thing"

    def __init__(self, size):
        self.size = size

    def grow(self, by=1):
        self.size += by
        return self.size

    @property
    def doubled(self):
        return self.size * 2

    @property
    def broken(self):
        raise AttributeError("no")

    @property
    def failing(self):
        raise ValueError("bad")


t = Thing(3)
show("getattr size", getattr, t, "size")
show("getattr kind", getattr, t, "kind")
show("getattr missing", getattr, t, "missing")
show("getattr default", getattr, t, "missing", 42)
show("getattr property", getattr, t, "doubled")
show("getattr broken default", getattr, t, "broken", "dflt")
show("getattr failing default", getattr, t, "failing", "dflt")
show("getattr non-str", getattr, t, 5)
show("getattr int default", getattr, 1, "x", None)
show("getattr method", getattr, t, "grow")
print(getattr(t, "grow")(5), t.size)
show("hasattr size", hasattr, t, "size")
show("hasattr missing", hasattr, t, "missing")
show("hasattr broken", hasattr, t, "broken")
show("hasattr failing", hasattr, t, "failing")
show("hasattr class attr", hasattr, Thing, "kind")
show("setattr", setattr, t, "colour", "red")
print(t.colour)
show("setattr non-str", setattr, t, 1, 2)
show("delattr", delattr, t, "colour")
show("hasattr after del", hasattr, t, "colour")
show("delattr missing", delattr, t, "colour")
show("setattr on int", setattr, 5, "x", 1)
show("getattr module", getattr, io, "StringIO")
show("hasattr module", hasattr, io, "nothing_here")

# bound methods: equal and hashing alike per load, never the same object
m1, m2 = t.grow, t.grow
print(m1 == m2, hash(m1) == hash(m2), m1 is m2, m1 == Thing(3).grow, m1 != m2)
print(t.grow.__name__, callable(t.grow), bool(t.grow))
f = Thing.grow
print(f(t, 10), t.size)
show("setattr on bound method", setattr, t.grow, "x", 1)


# dir lists the attributes; a user __dir__ answers alone
names = dir(t)
print(all(n in names for n in ("size", "grow", "kind", "doubled")), "zzz" in names)


class Custom:
    def __dir__(self):
        return ["b", "a"]


print(sorted(dir(Custom())))


# a class statement whose body raises leaves the module namespace in use
try:
    class Bad:
        x = 1
        raise KeyError("in body")
except KeyError:
    print("class body raised")
after_bad = "module level"
print("after_bad" in globals(), "x" in globals())


# isinstance/issubclass with user classes
class Big(Thing):
    pass


b = Big(1)
print(isinstance(b, Thing), isinstance(t, Big), issubclass(Big, Thing), issubclass(Thing, (int, Big)))
print(b.grow(2), type(b).__name__)
