# One call site used with objects of many types: each type's own method must be found, a
# type without the method must raise, and the positions remembered for one type must not
# leak into another.
values = [([3, 1, 2], 1), ((3, 1, 2), 1), ("312", "1"), (b"312", b"1"), ({3: 1, 1: 2}, 1), ({3, 1, 2}, 1)]
for v, item in values:
    try:
        print(type(v).__name__, v.index(item))
    except AttributeError as e:
        print(type(v).__name__, "AttributeError")

for v, item in values:
    try:
        print(type(v).__name__, v.count(item))
    except AttributeError:
        print(type(v).__name__, "no count")

def call_copy(v):
    return v.copy()

for v in ([1], {1: 2}, {1}, [2, 3]):
    c = call_copy(v)
    print(type(c).__name__, c == v, c is v)
try:
    call_copy("s")
except AttributeError:
    print("str has no copy")

# the same site on types whose tables differ in size
for v in ([], {}, set(), "", b"", ()):
    print(type(v).__name__, hasattr(v, "pop"), hasattr(v, "startswith"))

# bound methods taken from a site and called later
getters = []
for d in ({"a": 1}, {"a": 2}):
    getters.append(d.get)
print([g("a") for g in getters], [g("b", 0) for g in getters])
print(str.upper("abc"), list.count([1, 1], 1), "-".join(map(str, range(3))) if False else "-".join(["0", "1"]))

# __next__ of a native iterator is the built-in next bound to it
it = iter([10, 20])
step = it.__next__
print(step(), next(it))
try:
    step()
except StopIteration:
    print("exhausted")
print(hasattr(iter(()), "__next__"), hasattr(iter("ab"), "__next__"))
