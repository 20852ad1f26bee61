# Classes derived from built-in types: the native part answers operators, methods and
# subscripts; Python methods and attributes of the subclass come first.


class MyList(list):
    def total(self):
        return sum(self)

    def __repr__(self):
        return 'MyList(%d items)' % len(self)


ml = MyList([3, 1, 2])
ml.append(4)
ml.extend([5])
print(len(ml), ml[0], ml[-1], ml[1:3], ml.total(), sorted(ml), 2 in ml, 9 in ml)
ml.sort()
ml[0] = 10
del ml[1]
print(list(ml), ml.index(10), ml.count(3), isinstance(ml, list), type(ml).__name__)
print(ml + [7], [0] + list(ml), ml * 2, 2 * ml, ml == [10, 3, 4, 5], ml != [1])
same = ml
ml += [6]
print(ml is same, list(ml), len(ml))
print(repr(ml), [x * 2 for x in ml], bool(MyList()), bool(ml))
ml.label = 'named'
print(ml.label)


class Stack(list):
    def push(self, v):
        self.append(v)

    def peek(self):
        return self[-1]


st = Stack()
st.push(1)
st.push(2)
print(st.peek(), st.pop(), list(st), len(st))


class Registry(dict):
    def register(self, k, v):
        self[k] = v
        return self


class Defaulting(dict):
    def __missing__(self, key):
        return 'default for ' + key


r = Registry(a=1)
r.register('b', 2)['c'] = 3
print(sorted(r.items()), len(r), r['a'], r.get('z', 0), 'b' in r, sorted(r.keys()), sorted(r))
del r['a']
print(sorted(r.items()), isinstance(r, dict))
dd = Defaulting(x='present')
print(dd['x'], dd['y'], dd.get('y', 'get does not use it'))


class Pair(tuple):
    def first(self):
        return self[0]

    def swap(self):
        return Pair((self[1], self[0]))


p = Pair((1, 2))
print(p.first(), p.swap(), list(p.swap()), len(p), p[1], p + (3,), p == (1, 2), hash(p) == hash((1, 2)))
a, b = p
print(a, b, isinstance(p, tuple))


class Name(str):
    def shout(self):
        return self.upper() + '!'


nm = Name('bob')
print(nm, nm.shout(), len(nm), nm + 'by', nm == 'bob', 'o' in nm, nm[0], nm[1:], nm.startswith('b'))
print('%s!' % nm, nm.replace('b', 'r'), {nm: 1}['bob'], '-'.join([nm, nm]), isinstance(nm, str))


class Num(int):
    def double(self):
        return self * 2


n = Num(21)
print(n, n.double(), n + 1, 1 + n, n * n, -n, abs(Num(-3)), n == 21, n < 22, n > Num(3), hash(n) == hash(21))
print(n // 4, n % 4, n ** 2, n << 1, n >> 1, n & 1, n | 2, n ^ 1, int(n), float(n), [0, 1, 2][Num(1)])
print(isinstance(n, int), type(n).__name__, str(n), '%d' % n, bool(Num(0)))


class Real(float):
    pass


f = Real(1.5)
print(f, f + 1, 2 * f, f > 1, -f, round(f * 2))


class MySet(set):
    def add_all(self, *items):
        for i in items:
            self.add(i)


s = MySet([1, 2])
s.add_all(3, 4)
print(sorted(s), len(s), 2 in s, sorted(s | {9}), sorted(s & {1, 4, 7}), isinstance(s, set))


class Err(Exception):
    pass


print(Err('a', 1).args, str(Err('msg')), isinstance(Err(), BaseException))


# A subclass constructor that differs from the native one builds the native part itself.
class Sized(list):
    def __init__(self, n):
        super().__init__([0] * n)
        self.n = n


sz = Sized(3)
print(list(sz), sz.n, len(sz))


# Native methods fetched from the subclass and called with an instance.
print(MyList.append(ml, 99) is None, ml[-1], Name.upper(nm), Registry.get(r, 'b'))
