# Unbounded recursion ends in RuntimeError "maximum recursion depth exceeded" (whether the
# Python stack or the machine stack runs out first), after which the interpreter is fully
# usable; bounded recursion works.

def forever():
    forever()

def depth(n):
    return 0 if n == 0 else 1 + depth(n - 1)

for attempt in range(3):
    try:
        forever()
    except RuntimeError as e:
        print("attempt", attempt, isinstance(e, RuntimeError), e, depth(20))

def forever_with_args(a, b=1, *c, **d):
    return forever_with_args(a, b, *c, **d)

try:
    forever_with_args(1)
except RuntimeError as e:
    print("with arguments:", e)

def recurse_in_handler(n):
    try:
        raise ValueError(n)
    except ValueError:
        return recurse_in_handler(n + 1)

try:
    recurse_in_handler(0)
except RuntimeError:
    print("in handler: RuntimeError")

def recurse_in_finally(log):
    try:
        pass
    finally:
        log.append(1)
        recurse_in_finally(log)

log = []
try:
    recurse_in_finally(log)
except RuntimeError:
    print("in finally: RuntimeError", len(log) > 10)

def through_closure():
    def inner():
        return inner()
    return inner()

try:
    through_closure()
except RuntimeError as e:
    print("closure:", e)

print(depth(25), sum(depth(i) for i in range(10)) if False else [depth(i) for i in range(5)])

# Recursion through native code: special methods, constructors, properties.
class Repr:
    def __repr__(self):
        return repr(self)

class Init:
    def __init__(self):
        Init()

class Prop:
    @property
    def p(self):
        return self.p

class Add:
    def __add__(self, other):
        return self + other

class Iter:
    def __iter__(self):
        return iter(self)

for label, fn in (("repr", lambda: repr(Repr())), ("init", Init), ("property", lambda: Prop().p),
                  ("add", lambda: Add() + 1), ("iter", lambda: iter(Iter())),
                  ("sorted key", lambda: sorted([1, 2], key=lambda x: forever()))):
    try:
        fn()
    except RuntimeError as e:
        print(label + ":", e)
print(depth(30))
