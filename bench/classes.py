# Objects: instance creation, attribute loads and stores, method calls through a base class,
# super(), a property and operator methods.
class Shape:
    def __init__(self, w, h):
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h

    def grow(self, d):
        self.w += d
        self.h += d


class Square(Shape):
    def __init__(self, s):
        super().__init__(s, s)

    @property
    def side(self):
        return self.w


class Vec:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def __add__(self, o):
        return Vec(self.x + o.x, self.y + o.y)

    def __eq__(self, o):
        return self.x == o.x and self.y == o.y


def run(n):
    total = 0
    shapes = [Shape(i % 7, i % 5) for i in range(100)]
    for i in range(n):
        s = shapes[i % 100]
        s.grow(1)
        total += s.area()
        s.grow(-1)
    sq = Square(3)
    acc = Vec(0, 0)
    step = Vec(1, 2)
    for i in range(n // 4):
        acc = acc + step
        total += sq.side
        if acc == step:
            total += 1
        sq = Square(i % 10)
    return total, acc.x, acc.y


result = run(300000)
print(result)
assert result == (3862495, 75000, 150000), result
