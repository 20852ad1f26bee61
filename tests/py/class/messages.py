# The error messages of classes and instances (this system's own texts, in messages.exp).


def show(f):
    try:
        f()
        print('no error')
    except Exception as e:
        print('%s: %s' % (type(e).__name__, e))


class A:
    pass


class WithEq:
    def __eq__(self, o):
        return True


class P:
    @property
    def ro(self):
        return 1

    wo = property(None, lambda self, v: None)


class BadInit:
    def __init__(self):
        return 5


class BadLen:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n


class BadBool:
    def __bool__(self):
        return 1


class Parent:
    pass


class Kid(Parent):
    pass


def set_attr(o, name, v):
    setattr(o, name, v)


show(lambda: type(1, 2))
show(lambda: type())
show(lambda: type('X', 5, {}))
show(lambda: type('X', (), 5))
show(lambda: type('X', tuple([5]), {}))
show(lambda: type('X', tuple([type(len)]), {}))
show(lambda: type('X', (list, dict), {}))
show(lambda: A()())
show(lambda: A().missing)
show(lambda: A.missing)
show(lambda: hash(WithEq()))
show(lambda: A()[0])
show(lambda: set_attr(P(), 'ro', 2))
show(lambda: P().wo)
show(lambda: BadInit())
show(lambda: A(1))
show(lambda: len(BadLen(-1)))
show(lambda: len(BadLen('x')))
show(lambda: bool(BadBool()))
show(lambda: super(1, A()))
show(lambda: super(Kid, A()))
show(lambda: super(Kid))
show(lambda: issubclass(1, int))
show(lambda: issubclass(int, 1))
show(lambda: isinstance(1, (int, 'x')))
show(lambda: object.__new__(int))
show(lambda: object.__setattr__(1, 'a', 2))
show(lambda: object.__setattr__(A(), 5, 2))
show(lambda: object.__delattr__(A(), 'nothing'))
show(lambda: set_attr(Parent, 'p', property(lambda s: 1)))
show(lambda: staticmethod())
show(lambda: classmethod(1, 2))
show(lambda: property(fget=len))
show(lambda: iter(A()))
show(lambda: A() + 1)
show(lambda: -A())
show(lambda: len(A()))
show(lambda: A() < A())
show(lambda: 5 in A())
show(lambda: list.append(Kid(), 1))
show(lambda: object(1))
