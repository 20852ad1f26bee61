# Method calls through the interpreter's own call path: keyword and star arguments, super(),
# exceptions out of methods, deep chains of method calls and recursion through methods.

class Node:
    def __init__(self, value, next=None):
        self.value = value
        self.next = next
    def total(self):
        return self.value + (self.next.total() if self.next else 0)
    def find(self, v):
        if self.value == v:
            return self
        if self.next is None:
            raise KeyError(v)
        return self.next.find(v)

head = None
for i in range(30):
    head = Node(i, head)
print(head.total(), head.find(10).value)
try:
    head.find(100)
except KeyError as e:
    print("KeyError", e.args)

class Shape:
    def __init__(self, name, *, sides=0):
        self.name = name
        self.sides = sides
    def describe(self, prefix="", **extra):
        return prefix + self.name + ":" + str(self.sides) + "".join(sorted(extra))

class Square(Shape):
    def __init__(self):
        super().__init__("square", sides=4)
    def describe(self, *args, **kwargs):
        return "[" + super().describe(*args, **kwargs) + "]"

s = Square()
print(s.describe(), s.describe("a "), s.describe(prefix="b ", z=1, y=2))
args = ("c ",)
print(s.describe(*args, **{"x": 0}))

class Counter:
    def __init__(self):
        self.n = 0
    def inc(self, by=1):
        self.n += by
        return self
c = Counter()
c.inc().inc(2).inc(by=3)
print(c.n)

class Failing:
    def method(self, n):
        if n == 0:
            raise ValueError("bottom")
        try:
            return self.method(n - 1)
        finally:
            self.unwound = getattr(self, "unwound", 0) + 1
f = Failing()
try:
    f.method(20)
except ValueError as e:
    print(e.args, f.unwound)
