# math's single-precision results and its errors.
import math


def attempt(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)


print(math.pi, math.e, math.sqrt(2), math.exp(1), math.log(10), math.ldexp(1.0, 3.9), math.ldexp(1.0, -3.9))
print(math.ldexp(1.0, 1e30), math.ldexp(1.0, -1e30), math.ldexp(0.0, float("nan")), math.floor(1e10))
print(math.acos(2), math.pow(-8, 1 / 3), math.fmod(1, 0), math.frexp(float("inf"))[0], math.log(2 ** 100))
print(math.radians(1), math.degrees(math.pi), math.copysign(3, -0.0), math.copysign(-3, 0.0))
for label, f in [
    ("sqrt(-1)", lambda: math.sqrt(-1)), ("sqrt(-0.0)", lambda: math.sqrt(-0.0)),
    ("log(0)", lambda: math.log(0)), ("log(-1)", lambda: math.log(-1)), ("log(1, 1)", lambda: math.log(1, 1)),
    ("log(8, 0)", lambda: math.log(8, 0)), ("log(8, -2)", lambda: math.log(8, -2)),
    ("floor(inf)", lambda: math.floor(float("inf"))), ("ceil(-inf)", lambda: math.ceil(float("-inf"))),
    ("trunc(nan)", lambda: math.trunc(float("nan"))), ("sin('x')", lambda: math.sin("x")),
    ("pow(None, 1)", lambda: math.pow(None, 1)), ("log()", lambda: math.log()),
    ("log(1, 2, 3)", lambda: math.log(1, 2, 3)), ("sqrt(big)", lambda: math.sqrt(10 ** 40)),
]:
    attempt(label, f)
