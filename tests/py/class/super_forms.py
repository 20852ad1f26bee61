# super() without arguments and super(type, obj): methods, __init__ chains, class methods,
# multiple bases, attributes other than methods, and the errors of the two-argument form.


class Base:
    def __init__(self, x):
        self.x = x
        self.log = ['Base']

    def describe(self):
        return 'Base(%d)' % self.x

    def hello(self):
        return 'hello from Base'


class Mid(Base):
    def __init__(self, x, y):
        super().__init__(x)
        self.y = y
        self.log.append('Mid')

    def describe(self):
        return 'Mid<' + super().describe() + '>'


class Top(Mid):
    def __init__(self):
        super().__init__(1, 2)
        self.log.append('Top')

    def describe(self):
        return 'Top<' + super().describe() + '>'

    def via_two_args(self):
        return super(Mid, self).describe()


t = Top()
print(t.x, t.y, t.log)
print(t.describe())
print(t.via_two_args(), super(Top, t).describe(), super(Mid, t).hello())

# The bound method from super() can be kept and called later.
m = super(Top, t).describe
print(m())


# super() in class methods and static lookups through the class.
class K:
    @classmethod
    def make(cls):
        return 'K.make for ' + cls.__name__

    @staticmethod
    def util(v):
        return v + 1


class KK(K):
    @classmethod
    def make(cls):
        return 'KK+' + super().make()

    @staticmethod
    def util(v):
        return K.util(v) * 10


print(KK.make(), KK().make(), KK.util(1), K.make())


# super() reaches object.__init__ at the end of a chain.
class Plain:
    def __init__(self):
        super().__init__()
        self.ok = True


print(Plain().ok)


# super() with multiple bases searches the bases in order.
class P1:
    def who(self):
        return 'P1'


class P2:
    def who(self):
        return 'P2'

    def extra(self):
        return 'P2.extra'


class Child(P1, P2):
    def who(self):
        return 'Child>' + super().who()

    def extra(self):
        return 'Child>' + super().extra()


print(Child().who(), Child().extra())


# Class attributes and properties through super().
class WithAttr:
    tag = 'base-tag'

    @property
    def prop(self):
        return 'base-prop of ' + type(self).__name__


class UsesAttr(WithAttr):
    tag = 'sub-tag'

    @property
    def prop(self):
        return 'sub>' + super().prop

    def tags(self):
        return self.tag, super().tag


u = UsesAttr()
print(u.prop, u.tags())


# super() inside a method called through another instance's class.
class Greeter:
    def greet(self, name):
        return 'hi ' + name


class LoudGreeter(Greeter):
    def greet(self, name):
        return super().greet(name).upper() + '!'


print(LoudGreeter().greet('bob'), Greeter.greet(LoudGreeter(), 'ann'))

# Errors of the two-argument form.
try:
    super(1, t)
except TypeError:
    print('TypeError for a first argument that is no type')
try:
    super(Top, 5)
except TypeError:
    print('TypeError for an unrelated object')
try:
    super(Top, t).missing
except AttributeError:
    print('AttributeError through super')
print(type(super(Top, t)).__name__)
