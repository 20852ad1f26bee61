# Special methods of user classes: arithmetic with reflected and in-place forms,
# comparisons, unary operators and conversions, len/bool/hash, containment, subscripts,
# iteration, calls, str/repr, and attribute hooks.


class V:
    def __init__(self, x):
        self.x = x

    def __repr__(self):
        return 'V(%r)' % (self.x,)

    def __add__(self, o):
        return V(self.x + (o.x if isinstance(o, V) else o))

    def __radd__(self, o):
        return V(o + self.x)

    def __sub__(self, o):
        return V(self.x - o)

    def __rsub__(self, o):
        return V(o - self.x)

    def __mul__(self, o):
        return V(self.x * o)

    def __rmul__(self, o):
        return V(o * self.x * 100)

    def __truediv__(self, o):
        return V(self.x / o)

    def __floordiv__(self, o):
        return V(self.x // o)

    def __mod__(self, o):
        return V(self.x % o)

    def __pow__(self, o):
        return V(self.x ** o)

    def __rpow__(self, o):
        return V(o ** self.x)

    def __divmod__(self, o):
        return divmod(self.x, o)

    def __lshift__(self, o):
        return V(self.x << o)

    def __rshift__(self, o):
        return V(self.x >> o)

    def __and__(self, o):
        return V(self.x & o)

    def __or__(self, o):
        return V(self.x | o)

    def __xor__(self, o):
        return V(self.x ^ o)

    def __rand__(self, o):
        return 'rand'

    def __ror__(self, o):
        return 'ror'

    def __rxor__(self, o):
        return 'rxor'

    def __rlshift__(self, o):
        return 'rlshift'

    def __rrshift__(self, o):
        return 'rrshift'

    def __rtruediv__(self, o):
        return 'rtruediv'

    def __rfloordiv__(self, o):
        return 'rfloordiv'

    def __rmod__(self, o):
        return 'rmod'

    def __neg__(self):
        return V(-self.x)

    def __pos__(self):
        return V(+self.x)

    def __abs__(self):
        return V(abs(self.x))

    def __invert__(self):
        return V(~self.x)

    def __int__(self):
        return int(self.x)

    def __float__(self):
        return float(self.x)


v = V(6)
print(v + V(1), v + 2, 3 + v, v - 1, 10 - v, v * 2, 2 * v, v / 4, v // 4, v % 4, v ** 2, 2 ** V(3))
print(divmod(v, 4), v << 1, v >> 1, v & 3, v | 1, v ^ 5)
print(1 & v, 1 | v, 1 ^ v, 1 << v, 1 >> v, 1 / v, 1 // v, 1 % v)
print(-v, +v, abs(V(-3)), ~v, int(V(7)), float(V(2)))

# In-place operators: __iadd__ and __isub__ are used when defined, the others fall back to
# the plain forms.
class Acc:
    def __init__(self):
        self.items = []

    def __iadd__(self, o):
        self.items.append(o)
        return self

    def __isub__(self, o):
        self.items.remove(o)
        return self

    def __mul__(self, n):
        r = Acc()
        r.items = self.items * n
        return r


acc = Acc()
same = acc
acc += 1
acc += 2
acc -= 1
print(acc is same, acc.items)
acc *= 2
print(acc is same, acc.items)
w = V(1)
w += 5
w -= 2
print(w)


# Comparisons and equality.
class Ver:
    def __init__(self, n):
        self.n = n

    def __eq__(self, o):
        return isinstance(o, Ver) and self.n == o.n

    def __lt__(self, o):
        return self.n < o.n

    def __le__(self, o):
        return self.n <= o.n

    def __gt__(self, o):
        return self.n > o.n

    def __ge__(self, o):
        return self.n >= o.n

    def __repr__(self):
        return 'Ver%d' % self.n


a, b = Ver(1), Ver(2)
print(a == Ver(1), a != Ver(1), a == b, a != b, a < b, a <= b, a > b, a >= b, a == 1, 1 == a)
print(sorted([Ver(3), Ver(1), Ver(2)]), max([Ver(3), Ver(5), Ver(4)]), min(Ver(3), Ver(2)))
print(Ver(2) in [Ver(1), Ver(2)], [Ver(1)].index(Ver(1)), [Ver(2), Ver(2)].count(Ver(2)))


class NeOnly:
    def __ne__(self, o):
        return 'custom ne'


print(NeOnly() != 1, NeOnly() == NeOnly())


class NotImpl:
    def __eq__(self, o):
        return NotImplemented

    def __add__(self, o):
        return NotImplemented

    def __radd__(self, o):
        return 'radd used'


n = NotImpl()
print(n == n, n == 1, 1 + n)
try:
    n + 1
except TypeError:
    print('NotImplemented both ways')


# Length, truth and hashing.
class Sized:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n


class Flag:
    def __init__(self, b):
        self.b = b

    def __bool__(self):
        return self.b


class Empty:
    pass


print(len(Sized(3)), bool(Sized(0)), bool(Sized(2)), bool(Flag(False)), bool(Flag(True)), bool(Empty()))
print('yes' if Sized(1) else 'no', 'yes' if Flag(False) else 'no', not Sized(0))


class Key:
    def __init__(self, k):
        self.k = k

    def __hash__(self):
        return hash(self.k)

    def __eq__(self, o):
        return self.k == o.k


d = {Key('a'): 1, Key('b'): 2}
print(d[Key('a')], Key('b') in d, len({Key(1), Key(1), Key(2)}), hash(Key(5)) == hash(5))
e = Empty()
print(hash(e) == hash(e), {e: 1}[e], e == e, e != Empty())
try:
    hash(Ver(1))
except TypeError:
    print('a class with __eq__ and no __hash__ is unhashable')


class NoHash:
    __hash__ = None


try:
    hash(NoHash())
except TypeError:
    print('__hash__ = None is unhashable')


# Containment, subscripts and iteration.
class Bag:
    def __init__(self, *items):
        self.items = list(items)

    def __contains__(self, v):
        return v in self.items

    def __getitem__(self, i):
        return self.items[i]

    def __setitem__(self, i, v):
        self.items[i] = v

    def __delitem__(self, i):
        del self.items[i]

    def __iter__(self):
        return iter(self.items)


bag = Bag(1, 2, 3, 4)
print(2 in bag, 5 in bag, 5 not in bag, bag[0], bag[-1], bag[1:3])
bag[0] = 10
del bag[1]
print(bag.items, list(bag), [x * 2 for x in bag], sum(bag), sorted(bag, reverse=True))
bag[0:2] = [7]
print(bag.items)


class OnlyGetitem:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * i


print(list(OnlyGetitem()), 4 in OnlyGetitem(), 5 in OnlyGetitem())


class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n <= 0:
            raise StopIteration
        self.n -= 1
        return self.n + 1


print(list(Countdown(3)), [x for x in Countdown(2)])
it = iter(Countdown(2))
print(next(it), next(it), next(it, 'done'))
x, y, z = Countdown(3)
print(x, y, z)


class Truthy:
    def __contains__(self, v):
        return 'non-empty string'


print(1 in Truthy())


# Calls.
class Adder:
    def __init__(self, base):
        self.base = base

    def __call__(self, x, *rest, scale=1, **kw):
        return (self.base + x + sum(rest)) * scale, sorted(kw.items())


add = Adder(10)
print(add(1), add(1, 2, 3), add(1, scale=2), add(1, k=5), callable(add), callable(Empty()), callable(Adder))
print(list(map(Adder(1), [1, 2])), sorted(Adder(0)(i)[0] for i in [3, 1, 2]))


# str and repr.
class Both:
    def __str__(self):
        return 'str form'

    def __repr__(self):
        return 'repr form'


class ReprOnly:
    def __repr__(self):
        return 'only repr'


class StrOnly:
    def __str__(self):
        return 'only str'


print(Both(), str(Both()), repr(Both()), [Both()], ReprOnly(), str(ReprOnly()), [ReprOnly()], StrOnly())
print('%s %r' % (Both(), Both()), '{} {!r}'.format(Both(), Both()), f'{Both()} {Both()!r}')
print(repr(StrOnly()).startswith('<'), str(Empty()).startswith('<'))


# Attribute hooks.
class Lazy:
    def __init__(self):
        self.real = 'real'

    def __getattr__(self, name):
        if name.startswith('x'):
            return 'computed ' + name
        raise AttributeError(name)


lz = Lazy()
print(lz.real, lz.xyz, getattr(lz, 'xa', 'dflt'), getattr(lz, 'other', 'dflt'), hasattr(lz, 'other'))


class Recorder:
    def __init__(self):
        object.__setattr__(self, 'log', [])

    def __setattr__(self, name, value):
        self.log.append(('set', name, value))
        object.__setattr__(self, name, value * 2)

    def __delattr__(self, name):
        self.log.append(('del', name))
        object.__delattr__(self, name)


r = Recorder()
r.a = 1
r.b = 'x'
print(r.a, r.b)
del r.a
print(hasattr(r, 'a'), r.log)
setattr(r, 'c', 5)
delattr(r, 'c')
print(r.log[-2:])


class Frozen:
    def __setattr__(self, name, value):
        raise AttributeError('frozen')


fz = Frozen()
try:
    fz.a = 1
except AttributeError as e:
    print('AttributeError', e)


# Context managers.
class Ctx:
    def __init__(self):
        self.events = []

    def __enter__(self):
        self.events.append('enter')
        return self

    def __exit__(self, exc_type, exc, tb):
        self.events.append(('exit', exc_type.__name__ if exc_type else None))
        return exc_type is ValueError


with Ctx() as c:
    c.events.append('body')
print(c.events)
with Ctx() as c2:
    raise ValueError('swallowed')
print(c2.events)
try:
    with Ctx() as c3:
        raise KeyError('k')
except KeyError:
    print(c3.events)


class Backwards:
    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]

    def __reversed__(self):
        return iter(['custom', 'reversed'])


print(list(reversed(Backwards([1, 2]))), list(Backwards([1, 2])), list(enumerate(Backwards('ab'))))


class Tree:
    def __init__(self, value, *children):
        self.value = value
        self.children = children

    def __iter__(self):
        yield self.value
        for c in self.children:
            yield from c


tree = Tree(1, Tree(2, Tree(3)), Tree(4))
print(list(tree), sum(tree), [v for v in tree if v % 2 == 0], max(tree))
