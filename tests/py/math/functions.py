# math results rounded to what single precision carries, so they read the same as CPython's.
import math

ONE = [
    ("sqrt", [0, 2, 16, 0.25, True]), ("exp", [0, 1, -2.5]), ("log", [1, 2.5, 100]),
    ("cos", [0, 1, -3]), ("sin", [0, 0.5, 2]), ("tan", [0, 1, -1.2]), ("acos", [1, 0.5, -1]),
    ("asin", [0, 0.5, -1]), ("atan", [0, 1, -20]), ("fabs", [-3, 2.5, -0.0]), ("radians", [180, -90]),
    ("degrees", [1, -0.5]),
]
for name, args in ONE:
    f = getattr(math, name)
    print(name, [round(f(x), 4) for x in args])

TWO = [
    ("pow", [(2, 10), (2.5, 2), (9, 0.5), (-2, 3)]), ("atan2", [(1, 1), (-1, -1), (0, -1)]),
    ("copysign", [(1, -0.0), (-3, 2), (2.5, -1)]), ("fmod", [(7, 3), (-7, 3), (5.5, 2)]),
    ("log", [(8, 2), (100, 10), (27, 3)]), ("ldexp", [(1.0, 3), (0.75, -2), (3, 0)]),
]
for name, args in TWO:
    f = getattr(math, name)
    print(name, [round(f(x, y), 4) for x, y in args])

for name in ["ceil", "floor", "trunc"]:
    f = getattr(math, name)
    print(name, [f(x) for x in [-0.5, 0.5, 2.7, -2.7, 3, 1e6, True]], type(f(1.5)).__name__)

print(math.modf(2.5), math.modf(-1.25), math.frexp(8.0), math.frexp(-0.375), math.frexp(0.0))
print([f(x) for f in (math.isfinite, math.isinf, math.isnan) for x in (1, float("inf"), float("nan"))])
print(round(math.pi, 5), round(math.e, 5), math.isnan(math.sqrt(float("nan"))))
