# Attribute loads, stores and method calls on instances through the interpreter's cached
# paths: shadowing, later changes to classes, deletion, inheritance and polymorphic sites.

class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def norm1(self):
        return abs(self.x) + abs(self.y)

    def moved(self, dx=0, *, dy=0):
        return Point(self.x + dx, self.y + dy)


def norms(points):
    return [p.norm1() for p in points]

pts = [Point(i, -i) for i in range(5)]
print(norms(pts), pts[3].moved(1, dy=2).y)

# an instance attribute shadows the method at the same call site
special = Point(1, 1)
special.norm1 = lambda: "instance attribute"
print(norms([pts[1], special, pts[2]]))
del special.norm1
print(special.norm1())

# a method replaced on the class after the site has been used
def new_norm(self):
    return "replaced"
Point.norm1 = new_norm
print(norms(pts[:2]))
del Point.norm1
try:
    pts[0].norm1()
except AttributeError:
    print("method deleted")

# attribute stores at one site on many instances, then a deleted attribute
for p in pts:
    p.x = p.x * 10
print([p.x for p in pts])
del pts[0].x
try:
    pts[0].x
except AttributeError:
    print("attribute deleted")
pts[0].x = 99
print(pts[0].x)

# inheritance: the subclass's own method, the base's method, a later override in the subclass
class Base:
    def who(self):
        return "base"
    def greet(self):
        return "hello from " + self.who()

class Child(Base):
    def who(self):
        return "child"

objs = [Base(), Child(), Base()]
print([o.greet() for o in objs])
Child.greet = lambda self: "child greet"
print([o.greet() for o in objs])
Base.who = lambda self: "new base"
print([o.greet() for o in objs])

# one site, instances of unrelated classes and native objects
class A:
    def f(self):
        return "A.f"
class B:
    f = 5
class C:
    def __init__(self):
        self.f = lambda: "C instance f"
for o in (A(), C(), A(), [1, 2]):
    try:
        print(o.f())
    except AttributeError:
        print("no f")
print(B().f, B.f)

# static and class methods, native functions stored in a class
class K:
    count = 0
    @staticmethod
    def s(x):
        return x * 2
    @classmethod
    def c(cls, x):
        return cls.__name__ + str(x)
    native = len
print(K.s(2), K().s(3), K.c(1), K().c(2), K().native([1, 2]))
class K2(K):
    pass
print(K2.c(3), K2().c(4))

# __getattr__ is consulted only for missing names
class Dyn:
    def __init__(self):
        self.real = "real"
    def __getattr__(self, name):
        return "dyn:" + name
d = Dyn()
print(d.real, d.anything, d.other)
