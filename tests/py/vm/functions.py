# Function definition and calls: defaults, keywords, *args, **kwargs, keyword-only
# parameters, star expansion of every kind of iterable, lambdas, recursion, decorators.

def f(a, b=2, *args, c, d=4, **kw):
    return a, b, args, c, d, sorted(kw.items())

print(f(1, c=3))
print(f(1, 2, 3, 4, c=5, e=6, g=7))
print(f(*[1, 2, 3], **{"c": 9, "z": 0}))
print(f(*"xy", c=0))
print(f(*range(4), c=1, **dict(q=1)))
print(f(c=1, a=0))
print(f(0, *(1, 2), *[3], c=4, **{"d": 5}, **{"e": 6}))

def only_kw(*, key, other=None):
    return key, other

print(only_kw(key=1), only_kw(other=2, key=3))

def varargs(*a):
    return a

def varkw(**k):
    return sorted(k.items())

print(varargs(), varargs(1), varargs(*[]), varkw(), varkw(x=1, y=2))

def defaults_are_shared(x, acc=[]):
    acc.append(x)
    return acc

print(defaults_are_shared(1), defaults_are_shared(2))

def default_evaluated_once(v=len("abc")):
    return v

print(default_evaluated_once())

# star expansion of iterators, dict keys and strings
print(varargs(*iter([1, 2])), varargs(*{"k": 1, "j": 2}), varargs(*"ab", *b"cd"))
print(varargs(*[i * i for i in range(5)]))
big = list(range(100))
print(len(varargs(*big, *big)))

def kwonly_defaults(a, *, b=1, c=2):
    return a + b * 10 + c * 100

print(kwonly_defaults(1), kwonly_defaults(1, c=5), kwonly_defaults(a=2, b=3))

# lambdas and functions as values
square = lambda x: x * x
add = lambda x, y=10: x + y
print(square(7), add(1), add(1, 2), (lambda: "nullary")())
ops = {"sq": square, "neg": lambda v: -v}
print([ops[k](3) for k in sorted(ops)])
print(square.__name__, f.__name__, (lambda: 0).__name__)
print(f.__globals__ is globals())

# recursion
def fact(n):
    return 1 if n <= 1 else n * fact(n - 1)

def ackermann(m, n):
    if m == 0:
        return n + 1
    if n == 0:
        return ackermann(m - 1, 1)
    return ackermann(m - 1, ackermann(m, n - 1))

print(fact(20), fact(30), ackermann(2, 3))

def mutual_even(n):
    return True if n == 0 else mutual_odd(n - 1)

def mutual_odd(n):
    return False if n == 0 else mutual_even(n - 1)

print(mutual_even(10), mutual_odd(7))

# decorators (innermost first)
def tag(label):
    def wrap(fn):
        def inner(*a, **k):
            return label + "(" + str(fn(*a, **k)) + ")"
        return inner
    return wrap

@tag("outer")
@tag("inner")
def greet(name, punct="!"):
    return "hi " + name + punct

print(greet("bob"), greet("amy", punct="?"))

# many positional and keyword arguments
def many(a, b, c, d, e, f, g, h, i, j, k=11, l=12):
    return a + b + c + d + e + f + g + h + i + j + k + l

print(many(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), many(*range(10), l=0))
print(many(j=1, i=1, h=1, g=1, f=1, e=1, d=1, c=1, b=1, a=1))

# globals
counter = 0
def bump():
    global counter
    counter += 1
    return counter

bump()
bump()
print(counter)

def make_global():
    global made_here
    made_here = "yes"

make_global()
print(made_here)

# a function returning several values, and None by default
def nothing():
    pass

def pair():
    return 1, 2

print(nothing(), pair())
a, b = pair()
print(a, b)
