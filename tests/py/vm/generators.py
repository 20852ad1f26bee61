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
