# Properties (decorator and call forms, getter/setter/deleter copies), static and class
# methods, and descriptors with __get__/__set__/__delete__ and __set_name__.


class Temp:
    def __init__(self):
        self._c = 0
        self.log = []

    @property
    def celsius(self):
        self.log.append('get')
        return self._c

    @celsius.setter
    def celsius(self, v):
        self.log.append('set')
        self._c = v

    @celsius.deleter
    def celsius(self):
        self.log.append('del')
        self._c = None

    def _get_f(self):
        return self._c * 9 / 5 + 32

    fahrenheit = property(_get_f)


t = Temp()
t.celsius = 100
print(t.celsius, t.fahrenheit)
del t.celsius
print(t.celsius, t.log)
try:
    t.fahrenheit = 5
except AttributeError:
    print('read-only property')
try:
    del t.fahrenheit
except AttributeError:
    print('no deleter')

# A property is found on the class as the property object itself.
print(type(Temp.celsius).__name__, Temp.fahrenheit.fget is Temp._get_f, Temp.fahrenheit.fset)
p = property(lambda self: 1)
q = p.setter(lambda self, v: None)
print(p is q, p.fset is None, q.fset is not None, q.fget is p.fget)


# An instance attribute of the same name does not hide a property.
class Shadow:
    @property
    def x(self):
        return 'property'


s = Shadow()
try:
    s.x = 'instance'
except AttributeError:
    pass
print(s.x)


# Inherited properties and overriding them.
class Base:
    @property
    def name(self):
        return 'base'


class Derived(Base):
    pass


class Renamed(Base):
    @property
    def name(self):
        return 'renamed'


print(Derived().name, Renamed().name)


# Static and class methods.
class Tools:
    factor = 3

    @staticmethod
    def add(a, b):
        return a + b

    @classmethod
    def scaled(cls, v):
        return cls.factor * v

    @classmethod
    def build(cls):
        return cls()


class MoreTools(Tools):
    factor = 5


print(Tools.add(1, 2), Tools().add(3, 4), Tools.scaled(2), MoreTools.scaled(2), MoreTools().scaled(1))
print(type(MoreTools.build()).__name__, type(Tools().build()).__name__)
sm = staticmethod(len)
cm = classmethod(len)
print(type(sm).__name__, type(cm).__name__, sm.__func__ is len)


# Descriptors.
class Typed:
    def __set_name__(self, owner, name):
        self.name = name
        self.owner = owner.__name__

    def __get__(self, obj, objtype=None):
        return obj.__dict__.get('_' + self.name, 'unset')

    def __set__(self, obj, value):
        if not isinstance(value, int):
            raise TypeError('%s must be int' % self.name)
        obj.__dict__  # reading is allowed
        object.__setattr__(obj, '_' + self.name, value)

    def __delete__(self, obj):
        object.__delattr__(obj, '_' + self.name)


class Point:
    x = Typed()
    y = Typed()


pt = Point()
print(pt.x, Point.__dict__['x'].name, Point.__dict__['y'].owner)
pt.x = 3
pt.y = 4
print(pt.x, pt.y)
try:
    pt.x = 'a'
except TypeError as e:
    print(e)
del pt.x
print(pt.x, pt.y)


class Upper:
    def __get__(self, obj, objtype=None):
        return 'upper view of ' + type(obj).__name__


class HasUpper:
    view = Upper()


print(HasUpper().view)


# __set_name__ on a plain attribute value is called once per name (in the order of the
# class dict, so the calls are sorted here).
calls = []


class Named:
    def __set_name__(self, owner, name):
        calls.append((owner.__name__, name))


class Owner:
    first = Named()
    second = Named()
    plain = 5


print(sorted(calls))
