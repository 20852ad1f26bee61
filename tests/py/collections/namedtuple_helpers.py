# The helpers every named tuple has: _fields, _asdict, _replace and _make, on the type, on
# instances and on subclasses.
from collections import namedtuple

Point = namedtuple("Point", "x y")
Empty = namedtuple("Empty", "")
Row = namedtuple("Row", ["name", "qty", "price"])

print(Point._fields, Row._fields, Empty._fields)
p = Point(3, 4)
print(p._fields, sorted(p._asdict().items()), sorted(Row("nut", 10, 0.5)._asdict().items()))
q = p._replace(y=10)
print(q, p, type(q) is Point, p._replace(), p._replace(x=0, y=0))
print(Point._make([7, 8]), Point._make(range(2)), Row._make(("bolt", 3, 1.25)).qty, Empty._make([]))
print(Empty()._asdict(), Empty()._replace())

# Records read from text, updated and summed, as a program would use them.
lines = ["washer 100 0.02", "nut 40 0.10", "bolt 40 0.25"]
stock = [Row._make(line.split()) for line in lines]
stock = [r._replace(qty=int(r.qty), price=float(r.price)) for r in stock]
stock[1] = stock[1]._replace(qty=stock[1].qty - 15)
print(stock)
print(round(sum(r.qty * r.price for r in stock), 2))


class Vec(Point):
    def norm2(self):
        return self.x * self.x + self.y * self.y


v = Vec(1, 2)
print(v.norm2(), Vec._fields, sorted(v._asdict().items()), v._replace(x=5).x, Vec._make([2, 3]).norm2())


def attempt(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__)


attempt("replace unknown", lambda: p._replace(z=1))
attempt("make short", lambda: Point._make([1]))
attempt("make not iterable", lambda: Point._make(5))
