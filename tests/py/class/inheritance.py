# Inheritance: single and multiple bases, the search order, overriding, class and instance
# attributes, isinstance/issubclass, type() and the class attributes __name__, __bases__
# and __dict__.


class D:
    def m(self):
        return 'D.m'

    def only_d(self):
        return 'D.only'


class B(D):
    pass


class C:
    def m(self):
        return 'C.m'

    def only_c(self):
        return 'C.only'


class A(B, C):
    pass


# Depth first along the first base before the second: D's m, not C's.
a = A()
print(a.m(), a.only_d(), a.only_c())


class Left:
    def who(self):
        return 'Left'


class Right:
    def who(self):
        return 'Right'

    def right_only(self):
        return 'right'


class Both(Left, Right):
    def both(self):
        return self.who() + '+' + self.right_only()


print(Both().both(), Both().who())


class Override(Left):
    def who(self):
        return 'Override/' + Left.who(self)


print(Override().who())

# A chain of single bases.
class L0:
    level = 0

    def name(self):
        return 'L%d' % self.level


class L1(L0):
    level = 1


class L2(L1):
    pass


class L3(L2):
    level = 3


print([k().name() for k in [L0, L1, L2, L3]], L2.level)

# Class attributes versus instance attributes.
class Counter:
    count = 0
    shared = []

    def __init__(self):
        Counter.count += 1
        self.shared.append(Counter.count)


c1 = Counter()
c2 = Counter()
print(Counter.count, c1.count, c2.shared, c1.shared is c2.shared)
c1.count = 100
print(c1.count, c2.count, Counter.count)
del c1.count
print(c1.count)
try:
    del c1.count
except AttributeError:
    print('no instance attribute left')
Counter.extra = 'added'
print(c1.extra, hasattr(c2, 'extra'))
del Counter.extra
print(hasattr(c1, 'extra'))

# Methods are plain functions found through the class.
class M:
    def f(self, x):
        return x * 2


m = M()
print(M.f(m, 3), m.f(4))
g = m.f
print(g(5))
M.f = lambda self, x: x * 10
print(m.f(2))
m.f = lambda x: 'instance ' + str(x)
print(m.f(1), M.f(m, 1))

# isinstance and issubclass.
print(isinstance(a, A), isinstance(a, B), isinstance(a, C), isinstance(a, D))
print(isinstance(a, Left), isinstance(a, (Left, C)), isinstance(a, (Left, Right)))
print(issubclass(A, D), issubclass(A, C), issubclass(D, A), issubclass(A, A))
print(issubclass(A, (Left, D)), issubclass(A, ()), isinstance(3, (str, int)))
print(isinstance(a, object), issubclass(A, object), isinstance(3, object), issubclass(int, object))
print(isinstance(True, int), issubclass(bool, int), isinstance(1, bool))
print(isinstance(ValueError(), Exception), issubclass(KeyError, LookupError))

# type() with one argument, and type(name, bases, dict).
print(type(a) is A, type(A) is type, type(type) is type, type(3) is int)
Dyn = type('Dyn', (), {'x': 5, 'double': lambda self: self.x * 2})
d = Dyn()
print(Dyn.__name__, d.x, d.double(), isinstance(d, Dyn))
Dyn2 = type('Dyn2', tuple([Dyn]), {'x': 7})
print(Dyn2().double(), issubclass(Dyn2, Dyn), Dyn2.__bases__ == tuple([Dyn]))

# Class attributes of classes.
print(A.__name__, a.__class__.__name__, type(a).__name__)
print(A.__bases__ == (B, C), B.__bases__ == tuple([D]), D.__bases__ == tuple([object]), object.__bases__)
print(sorted([k for k in M.__dict__ if not k.startswith("__")]))
inst = Dyn()
inst.a = 1
inst.b = 2
print(sorted(inst.__dict__.items()))


# Nested classes and classes made in functions.
class Outer:
    class Inner:
        value = 'inner'

    def make(self):
        return self.Inner()


print(Outer().make().value, Outer.Inner.__name__)

