# Classes changed after creation: methods and special methods added, replaced and removed,
# special accessors gained later, and instances seeing the changes through their class.


class Thing:
    def __init__(self, v):
        self.v = v


a, b = Thing(1), Thing(2)
Thing.__add__ = lambda self, o: Thing(self.v + o.v)
Thing.__repr__ = lambda self: 'Thing(%d)' % self.v
Thing.__len__ = lambda self: self.v
Thing.__eq__ = lambda self, o: isinstance(o, Thing) and self.v == o.v
print(a + b, len(b), a == Thing(1), [a, b])
del Thing.__len__
try:
    len(a)
except TypeError:
    print('no len after deletion')
Thing.__call__ = lambda self, x: self.v * x
print(a(10), callable(a))
del Thing.__call__
print(callable(a))


# A class gains __setattr__ after creation (no subclasses yet).
class Late:
    pass


obj = Late()
obj.x = 1
log = []


def logging_setattr(self, name, value):
    log.append(name)
    object.__setattr__(self, name, value)


Late.__setattr__ = logging_setattr
obj.y = 2
print(obj.x, obj.y, log)


# A property added later works on existing instances.
class Later:
    def __init__(self):
        self._v = 7


inst = Later()
Later.v = property(lambda self: self._v * 2)
print(inst.v)


# Subclasses see changes of their bases.
class BaseCls:
    pass


class SubCls(BaseCls):
    pass


s = SubCls()
BaseCls.greet = lambda self: 'hello from ' + type(self).__name__
BaseCls.kind = 'base kind'
print(s.greet(), SubCls.kind, hasattr(s, 'greet'))
SubCls.kind = 'sub kind'
print(s.kind, BaseCls.kind)
del SubCls.kind
print(s.kind)
try:
    del SubCls.kind
except AttributeError:
    print('nothing left to delete')
setattr(BaseCls, 'dyn', 3)
print(getattr(SubCls, 'dyn'), getattr(s, 'dyn'))
delattr(BaseCls, 'dyn')
print(hasattr(s, 'dyn'))

# Built-in types cannot be changed.
for target in [int, list, object]:
    try:
        target.extra = 1
    except (AttributeError, TypeError):
        print('cannot set on', target.__name__)
