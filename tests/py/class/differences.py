# Where classes here deliberately behave differently from CPython (the expected output is
# in differences.exp).


# The search along the bases is depth first, left to right (no C3 linearisation): in a
# diamond the shared base comes before the second branch.
class Root:
    def who(self):
        return 'Root'


class Branch1(Root):
    pass


class Branch2(Root):
    def who(self):
        return 'Branch2'


class Diamond(Branch1, Branch2):
    pass


print('diamond:', Diamond().who())


# A subclass of a built-in type whose __init__ does not call super().__init__() gets its
# native part built from the same arguments once __init__ returns.
class Labelled(list):
    def __init__(self, items):
        self.label = 'x'


lb = Labelled([1, 2])
print('native part from the arguments:', lb.label, len(lb))


# The native part cannot be used before it is built.
class Early(list):
    def __init__(self):
        self.append(1)


try:
    Early()
except NotImplementedError as e:
    print('NotImplementedError:', e)

# __dict__ of classes and instances is a read-only copy.
class Holder:
    a = 1


h = Holder()
h.x = 1
d = h.__dict__
h.y = 2
print('instance __dict__ is a snapshot:', sorted(d), type(Holder.__dict__).__name__)
try:
    d['z'] = 3
except TypeError:
    print('instance __dict__ is read-only')
try:
    Holder.__dict__['z'] = 3
except TypeError:
    print('class __dict__ is read-only')

# A property cannot be added to a class that already has subclasses.
class Parent:
    pass


class Kid(Parent):
    pass


try:
    Parent.p = property(lambda self: 1)
except AttributeError as e:
    print('AttributeError:', e)
Parent.plain = 5
print('plain attributes can still be added:', Kid.plain)

# object's own methods are not found through an instance or a subclass.
print('object methods hidden:', hasattr(h, '__init__'), hasattr(h, '__setattr__'), hasattr(Holder, '__new__'))

# Of the in-place forms only += and -= have their own methods; *= uses __mul__.
class OnlyImul:
    def __imul__(self, n):
        return 'imul'


x = OnlyImul()
try:
    x *= 2
except TypeError:
    print('__imul__ alone does not serve *=')

# Comparisons are not reflected.
class Greater:
    def __gt__(self, other):
        return True


try:
    print(1 < Greater())
except TypeError:
    print('1 < Greater() is not turned into Greater() > 1')

# __new__ returning an instance of a subclass skips __init__ (only the exact class runs it).
class Factory:
    def __new__(cls):
        return object.__new__(FactorySub)

    def __init__(self):
        self.inited = True


class FactorySub(Factory):
    pass


print('__init__ after __new__ of a subclass:', hasattr(Factory(), 'inited'))

# Default printing of an instance names the class without a module.
class Plain:
    pass


print('default repr:', repr(Plain()).startswith('<Plain object at '))

# The repr of exceptions keeps the argument tuple.
class AppError(Exception):
    pass


print('exception repr:', repr(AppError('x')), repr(AppError()))

# super() takes exactly two arguments.
try:
    super(Plain)
except TypeError:
    print('super() with one argument is refused')

# Checked native methods want exactly their own type.
class MyList(list):
    pass


try:
    list.append(MyList(), 1)
except TypeError as e:
    print('TypeError:', e)
