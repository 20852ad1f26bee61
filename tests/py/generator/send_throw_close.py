# send, throw and close on generators, and the errors around them.

def catch(f, *args):
    try:
        r = f(*args)
        print("ok", repr(r))
    except Exception as e:
        print(type(e).__name__, e.args)


# For errors whose wording is not part of the generator protocol.
def catch_type(f, *args):
    try:
        r = f(*args)
        print("ok", repr(r))
    except Exception as e:
        print(type(e).__name__)


def counter(start):
    total = start
    while True:
        x = yield total
        if x is None:
            return total
        total += x


g = counter(10)
print(next(g), g.send(5), g.send(7))
catch(g.send, None)
catch(next, g)  # finished: StopIteration again, nothing runs
catch(g.send, 1)

# send before the first step
g = counter(0)
catch(g.send, 5)
print(g.send(None))

# finished generator expression
g = (x for x in range(2))
print(next(g), next(g))
catch(next, g)
catch(next, g)


# throw into a suspended generator, caught inside
def catcher():
    while True:
        try:
            yield "waiting"
        except ValueError as e:
            yield "caught %s" % (e.args,)


g = catcher()
print(next(g))
print(g.throw(ValueError))
print(next(g))
print(g.throw(ValueError("boom")))
print(next(g))
print(g.throw(ValueError, ValueError(3)))
catch(g.throw, KeyError)  # not caught: propagates, generator finished
catch(next, g)
catch_type(g.throw, 5)


# throw into a generator that was never started raises at its first line
def never():
    print("never runs")
    yield 1


g = never()
catch(g.throw, IndexError)
catch(next, g)


# close
def closable(log):
    try:
        yield 1
        yield 2
    finally:
        log.append("finally")


log = []
g = closable(log)
print(next(g))
print(g.close(), log)
print(g.close(), log)  # already finished: nothing runs
catch(next, g)

log = []
g = closable(log)
print(g.close(), log)  # never started: finished without running
catch(next, g)


def ignores_exit():
    while True:
        try:
            yield 1
        except GeneratorExit:
            pass


g = ignores_exit()
next(g)
catch(g.close)


def converts_exit():
    try:
        yield 1
    except GeneratorExit:
        raise KeyError("on close")


g = converts_exit()
next(g)
catch(g.close)


def exit_then_return():
    try:
        yield 1
    except GeneratorExit:
        return


g = exit_then_return()
next(g)
print(g.close())


# StopIteration escaping a generator body
def raises_stop():
    yield 1
    raise StopIteration(7)


g = raises_stop()
print(next(g))
catch(next, g)
catch(next, g)


# a generator resuming itself
def selfish():
    yield next(me)


me = selfish()
catch(next, me)


# return values through StopIteration
def returns(v):
    yield
    return v


for v in (None, 0, 5, "text", (1, 2)):
    g = returns(v)
    next(g)
    try:
        next(g)
    except StopIteration as e:
        print("StopIteration", e.args, e.value)

# argument errors come from the call, not the first step
catch_type(counter)
catch_type(counter, 1, 2)
catch(lambda: counter(start=3).send(None))


# exceptions inside the generator keep their type; the frame is finished afterwards
def divides(n):
    yield 10 // n
    yield "after"


g = divides(0)
catch_type(next, g)
catch(next, g)

# a generator's locals survive between steps, including in nested loops and try blocks
def grid(w, h):
    for y in range(h):
        for x in range(w):
            try:
                yield (x, y)
            finally:
                pass


print(list(grid(3, 2)))
print(type(counter(1)).__name__)


# throw(type, value): the value becomes the exception's argument(s)
def g():
    while True:
        try:
            yield
        except Exception as e:
            print(type(e).__name__, [a if not isinstance(a, BaseException) else type(a).__name__ for a in e.args])
x = g(); next(x)
x.throw(ValueError, "msg")
x.throw(ValueError, ("a", 1))
x.throw(ValueError, None)
x.throw(ValueError, KeyError("k"))
x.throw(ValueError("v"), None, None)
x.throw(TypeError, 5, None)
try:
    x.throw(ValueError("v"), 1)
except TypeError as e:
    print("TypeError")


# throw into a generator that has finished: the exception comes straight back
def once():
    yield 1


x = once()
print(list(x))
for exc in (ValueError("late"), KeyError, GeneratorExit):
    try:
        x.throw(exc)
    except BaseException as e:
        print("finished throw", type(e).__name__, e.args)
print(x.close(), list(x))
x = once()
try:
    x.throw(KeyError("early"))
except KeyError as e:
    print("unstarted throw", e.args, list(x))
