# Generators through the interpreter loop: yield and resume, send, throw, close, yield from
# with return values, generators calling functions and functions driving generators.

def count(n):
    i = 0
    while i < n:
        yield i
        i += 1
    return "end"

print(list(count(4)), sum(count(10)))
g = count(2)
print(next(g), next(g))
try:
    next(g)
except StopIteration as e:
    print("stop", e.args)

def echo():
    received = []
    while True:
        v = yield len(received)
        if v is None:
            return received
        received.append(v)

g = echo()
print(next(g), g.send("a"), g.send("b"))
try:
    g.send(None)
except StopIteration as e:
    print("returned", e.args)

def delegate():
    r = yield from count(3)
    yield r
    r2 = yield from echo()
    yield r2

g = delegate()
print(next(g), next(g), next(g), next(g), next(g), g.send(1), g.send(2))
try:
    g.send(None)
except StopIteration:
    print("done")
g = delegate()
print(list(g)[:5])

def guarded():
    try:
        yield 1
        yield 2
    except ValueError as e:
        yield "caught " + str(e.args[0])
    finally:
        print("finally ran")

g = guarded()
print(next(g), g.throw(ValueError(7)))
g.close()
g = guarded()
next(g)
g.close()
print(list(guarded()))

def helper(x):
    return x * 3

def uses_calls(n):
    for i in range(n):
        yield helper(i) + sum(count(i))

print(list(uses_calls(5)))
print([x for x in (y * y for y in range(5)) if x % 2 == 0])

def nested_gen():
    for i in range(3):
        try:
            yield from count(i)
        finally:
            yield -i
print(list(nested_gen()))

# a return inside try/finally in a generator, and a yield inside a with block
import io
def fin_return():
    try:
        yield 1
        return "r"
    finally:
        print("cleanup")
g = fin_return()
print(next(g))
try:
    next(g)
except StopIteration as e:
    print("value", e.args)

def with_yield():
    with io.StringIO() as s:
        s.write("abc")
        yield s.getvalue()
        yield "still open"
    yield "closed"
print(list(with_yield()))

# break and continue through finally between yields
def loop_gen():
    for i in range(5):
        try:
            if i == 1:
                continue
            if i == 3:
                break
            yield i
        finally:
            yield "f%d" % i
print(list(loop_gen()))

# throw into a delegation: the inner generator catches it and goes on
def inner():
    while True:
        try:
            yield "inner"
        except KeyError as e:
            yield "inner caught %s" % e.args[0]
            return "inner done"
def outer():
    r = yield from inner()
    yield "outer got " + r
g = outer()
print(next(g), g.throw(KeyError("k")), next(g))

# an exception from a function called inside the generator, caught outside
def bad(n):
    if n == 2:
        raise ValueError("at 2")
    return n
def calls_bad():
    for i in range(4):
        yield bad(i)
out = []
try:
    for v in calls_bad():
        out.append(v)
except ValueError as e:
    out.append(e.args[0])
print(out)

# StopIteration raised inside a generator body becomes RuntimeError
def raises_stop():
    yield 1
    raise StopIteration
try:
    list(raises_stop())
except RuntimeError as e:
    print("RuntimeError")

# closing a generator that catches GeneratorExit and yields again
def stubborn():
    try:
        yield 1
    except GeneratorExit:
        yield 2
g = stubborn()
next(g)
try:
    g.close()
except RuntimeError:
    print("ignored GeneratorExit")
