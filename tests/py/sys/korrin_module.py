# The interpreter-control module and the __future__ placeholder.
from __future__ import annotations
import korrin
from korrin import const
import __future__

print(korrin.__name__, korrin.const(5), const("text"), korrin.const([1, 2]))
X = const(10)
print(X * 2, const(2 ** 40))
obj = object()
print(korrin.const(obj) is obj)
for args in ((), (1, 2)):
    try:
        korrin.const(*args)
        print("accepted")
    except TypeError:
        print("TypeError")
try:
    korrin.extra = 1
except AttributeError:
    print("store refused")

print(__future__.__name__, __future__.annotations)
def f(x: int) -> str:
    return str(x)
print(f(3))
