# What generators do here that differs from CPython: pend_throw, and the printed forms.

def g():
    try:
        yield 1
        yield 2
    except KeyError:
        yield "KeyError inside"


gen = g()
print(gen.pend_throw(KeyError()))
try:
    next(gen)  # thrown in at the first instruction, before the try block
except KeyError:
    print("KeyError at the start")
try:
    next(gen)
except StopIteration:
    print("finished")
gen = g()
print(next(gen))
print(gen.pend_throw(ValueError))
print(gen.pend_throw(None))  # cancel: returns what was pending
print(next(gen))
gen = g()
next(gen)
gen.pend_throw(KeyError())
print(gen.send(7))
try:
    next(gen)
except StopIteration:
    print("finished")

r = repr(g())
print(r.startswith("<generator object 'g' at "), r.endswith(">"))


async def co():
    return 3


c = co()
r = repr(c)
print(r.startswith("<coroutine object 'co' at "))
print(c.__await__() is c)
try:
    c.send(None)
except StopIteration as e:
    print("coroutine returned", e.value)


# pend_throw on a running generator
def runs_itself():
    yield me.pend_throw(KeyError())


me = runs_itself()
try:
    next(me)
except ValueError as e:
    print("ValueError", e)


# generator functions and closures print as functions, named by their own name
def outer():
    v = 1

    def inner():
        return v
    return inner


print(repr(g).startswith("<function g at "), repr(outer()).startswith("<function inner at "))
f = outer()
for stmt in ("f.x = 1", "del f.__name__", "g.y = 2"):
    try:
        exec(stmt)
    except AttributeError:
        print("AttributeError:", stmt)
