# Methods found in base classes, called repeatedly from the same place in a loop (so that a
# remembered lookup is reused), while the classes change between rounds: a base method
# replaced or deleted, a method added to an intermediate class, an instance attribute
# shadowing a method, and several classes calling through one call site.


class Base:
    def who(self):
        return "base"

    def twice(self, x):
        return 2 * x


class Middle(Base):
    pass


class Leaf(Middle):
    def own(self):
        return "own"


class Left(Base):
    def who(self):
        return "left"


class Right(Base):
    def who(self):
        return "right"


class Diamond(Right, Left):
    pass


def calls(objs, rounds=3):
    out = []
    for _ in range(rounds):
        for o in objs:
            out.append(o.who())
    return out


leaf, dia = Leaf(), Diamond()
print(calls([leaf, dia, Middle(), Left()]))
print(sum(leaf.twice(i) for i in range(5)))

Base.who = lambda self: "replaced"
print(calls([leaf, dia]))
Middle.who = lambda self: "middle"
print(calls([leaf, Middle(), Base()]))
del Middle.who
print(calls([leaf]))
del Base.who
for o in (leaf, dia, Left()):
    try:
        print(o.who())
    except AttributeError as e:
        print("AttributeError", type(o).__name__)
Right.who = lambda self: "right again"
print(calls([dia]))
leaf.twice = lambda x: "shadowed %d" % x
print([leaf.twice(i) for i in range(2)], Leaf().twice(3))
del leaf.twice
print(leaf.twice(4))


# A method replaced through a class defined later at the same place in memory: classes
# made and dropped in a loop, each calling an inherited method from one call site.
def make(k):
    class A:
        def get(self):
            return k

    class B(A):
        pass

    return B()


print([make(k).get() for k in range(6)])


# Static and class methods inherited from a base.
class WithKinds:
    @staticmethod
    def s(x):
        return x + 1

    @classmethod
    def c(cls):
        return cls.__name__


class Sub(WithKinds):
    pass


print([Sub().s(i) for i in range(3)], [Sub().c() for _ in range(2)], WithKinds().c())
