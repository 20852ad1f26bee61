# Construction: __new__ and __init__, object's methods, instances without attributes, and
# keyword and star arguments reaching __init__.


class Point:
    def __init__(self, x=0, y=0, *, label='p'):
        self.x = x
        self.y = y
        self.label = label


p = Point(1, y=2, label='q')
print(p.x, p.y, p.label, Point().x, Point(*[3, 4]).y, Point(**{'x': 5, 'label': 'kw'}).label)


class Tracked:
    created = []

    def __new__(cls, *args, **kw):
        inst = super().__new__(cls)
        cls.created.append(args)
        return inst

    def __init__(self, a, b=0):
        self.total = a + b


t = Tracked(1, b=2)
print(t.total, Tracked.created, type(t).__name__)


class Singleton:
    _instance = None

    def __new__(cls):
        if cls._instance is None:
            cls._instance = object.__new__(cls)
            cls._instance.count = 0
        return cls._instance

    def __init__(self):
        self.count += 1


s1 = Singleton()
s2 = Singleton()
print(s1 is s2, s1.count)


class Other:
    pass


class Redirect:
    def __new__(cls):
        return Other()

    def __init__(self):
        print('never called')


r = Redirect()
print(type(r).__name__)


class ReturnsValue:
    def __new__(cls, v):
        return v


print(ReturnsValue(42), ReturnsValue('text'))


class Sub(Tracked):
    def __init__(self):
        super().__init__(10)


print(Sub().total, len(Tracked.created))


class Empty:
    pass


e = Empty()
print(type(e) is Empty, e.__class__ is Empty, e.__dict__)
e.a = 1
object.__setattr__(e, 'b', 2)
print(sorted(e.__dict__.items()))
object.__delattr__(e, 'a')
print(sorted(e.__dict__.items()))
o = object()
print(type(o) is object, isinstance(o, object))
try:
    o.attr = 1
except AttributeError:
    print('object() takes no attributes')
try:
    Empty(1)
except TypeError:
    print('TypeError for arguments without __init__')
try:
    Point(1, 2, 3)
except TypeError:
    print('TypeError for too many arguments')


class InitReturns:
    def __init__(self):
        return None


print(type(InitReturns()).__name__)


# Instances of the same class keep separate attributes; the class keeps shared ones.
class Box:
    kind = 'box'

    def __init__(self, v):
        self.v = v


boxes = [Box(i) for i in range(5)]
print([b.v for b in boxes], [b.kind for b in boxes][:2])
Box.kind = 'crate'
boxes[0].kind = 'own'
print([b.kind for b in boxes])

# Many attributes on one instance and many instances.
class Many:
    pass


m = Many()
for i in range(50):
    setattr(m, 'a%d' % i, i)
print(sum([getattr(m, 'a%d' % i) for i in range(50)]), len(m.__dict__))
for i in range(0, 50, 2):
    delattr(m, 'a%d' % i)
print(len(m.__dict__), hasattr(m, 'a0'), m.a1)
objs = [Box(i) for i in range(2000)]
print(sum([b.v for b in objs]))
