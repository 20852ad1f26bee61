# yield from: delegation of next/send/throw/close, return values, plain iterators.

def inner(n):
    got = []
    for i in range(n):
        x = yield i
        got.append(x)
    return got


def outer(n):
    r = yield from inner(n)
    print("inner returned", r)
    r2 = yield from inner(1)
    return ("outer", r, r2)


g = outer(3)
print(next(g))
print(g.send("a"))
print(g.send("b"))
print(g.send("c"))
try:
    g.send("d")
except StopIteration as e:
    print("StopIteration", e.value)


def five():
    return 5
    yield


def takes_five():
    v = yield from five()
    yield v * 2


print(list(takes_five()))


# plain iterables
def chain(*its):
    for it in its:
        yield from it


print(list(chain([1, 2], (3,), "ab", range(2), {9: 0})))


# throw goes to the innermost generator
def inner_catch():
    try:
        yield 1
    except KeyError:
        yield "inner caught"
    return "inner done"


def outer_catch():
    r = yield from inner_catch()
    yield r


g = outer_catch()
print(next(g))
print(g.throw(KeyError))
print(next(g))

# an exception the inner generator does not catch reaches the outer one
def inner_plain():
    yield 1
    yield 2


def outer_handles():
    try:
        yield from inner_plain()
    except ValueError as e:
        yield "outer caught %s" % e


g = outer_handles()
print(next(g))
print(g.throw(ValueError("x")))


# close closes the inner generator too
def inner_log(log):
    try:
        yield 1
        yield 2
    finally:
        log.append("inner closed")


def outer_log(log):
    try:
        yield from inner_log(log)
    finally:
        log.append("outer closed")


log = []
g = outer_log(log)
next(g)
g.close()
print(log)


# deep delegation chains
def depth(n):
    if n == 0:
        yield "bottom"
        return 0
    r = yield from depth(n - 1)
    return r + 1


g = depth(20)
print(next(g))
try:
    next(g)
except StopIteration as e:
    print("depth", e.value)


# a StopIteration raised inside the delegate is a RuntimeError outside
def bad_inner():
    yield 1
    raise StopIteration("x")


def bad_outer():
    yield from bad_inner()


try:
    print(list(bad_outer()))
except RuntimeError as e:
    print("RuntimeError", e)


# yield from a list iterator keeps its position across sends
def from_list():
    yield from iter([10, 20, 30])


g = from_list()
print(next(g), next(g), next(g))


# generators as coroutine-style consumers
def averager():
    total = 0.0
    count = 0
    avg = None
    while True:
        x = yield avg
        if x is None:
            break
        total += x
        count += 1
        avg = total / count
    return (count, avg)


def grouper(results, key):
    while True:
        results[key] = yield from averager()


results = {}
for key, values in (("a", [1, 2, 3]), ("b", [10, 20])):
    gr = grouper(results, key)
    next(gr)
    for v in values:
        gr.send(v)
    gr.send(None)
print(sorted(results.items()))


# close and throw while delegating to plain iterators
def g(log):
    try:
        yield from [1, 2, 3]
    finally:
        log.append("outer finally")
log = []
x = g(log)
print(next(x), x.close(), log)
x = g(log)
next(x)
try:
    x.throw(KeyError("k"))
except KeyError as e:
    print("KeyError", e.args, log)
def h():
    try:
        yield from iter(range(5))
    except ValueError:
        yield "caught in outer"
y = h()
next(y)
print(y.throw(ValueError))
print(list(y))
