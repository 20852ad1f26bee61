# Generators as methods: __iter__ written as a generator, generator methods bound to their
# instance, static and class generator methods, and a generator over an object's state.


class Countdown:
    def __init__(self, start):
        self.start = start

    def __iter__(self):
        n = self.start
        while n > 0:
            yield n
            n -= 1

    def evens(self):
        for v in self:
            if v % 2 == 0:
                yield v

    @staticmethod
    def squares(n):
        for i in range(n):
            yield i * i

    @classmethod
    def several(cls, *starts):
        for s in starts:
            yield cls(s)


c = Countdown(5)
print(list(c), list(c), sum(c))
print(list(c.evens()), list(Countdown.squares(4)))
print([list(x) for x in Countdown.several(1, 2, 3)])
for v in c:
    if v == 3:
        break
print(v)
m = c.evens
print(list(m()), list(m()))


class Tree:
    def __init__(self, value, *children):
        self.value = value
        self.children = children

    def walk(self, depth=0):
        yield depth, self.value
        for child in self.children:
            yield from child.walk(depth + 1)


t = Tree("root", Tree("a", Tree("a1"), Tree("a2")), Tree("b"))
print(list(t.walk()))
print(["  " * d + v for d, v in t.walk()])


class Resource:
    def __init__(self, log):
        self.log = log

    def lines(self):
        self.log.append("open")
        try:
            for i in range(3):
                yield "line %d" % i
        finally:
            self.log.append("close")


log = []
g = Resource(log).lines()
print(next(g), log)
g.close()
print(log)
