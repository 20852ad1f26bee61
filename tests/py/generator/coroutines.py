# Coroutines from async def: awaiting other coroutines, values and exceptions through the
# await chain, driven by send(None) as an event loop would.

async def double(x):
    return x * 2


async def chain():
    v = await double(3)
    w = await double(v)
    return v + w


async def fails(kind):
    if kind == "value":
        raise ValueError("from coroutine")
    return kind


async def catches():
    log = []
    try:
        await fails("value")
    except ValueError as e:
        log.append("caught " + str(e))
    finally:
        log.append("finally")
    log.append(await fails("ok"))
    return log


async def deep(n):
    if n == 0:
        return 0
    return 1 + await deep(n - 1)


def run(coro):
    try:
        while True:
            coro.send(None)
    except StopIteration as e:
        return e.value


print(run(chain()))
print(run(catches()))
print(run(deep(10)))
try:
    run(fails("value"))
except ValueError as e:
    print("propagated:", e)

c = chain()
print(type(c).__name__)
print(run(c))


async def with_args(a, b=10, *rest, **kw):
    return (a, b, rest, sorted(kw))


print(run(with_args(1)), run(with_args(1, 2, 3, z=4)))
try:
    with_args()
except TypeError:
    print("argument errors come from the call")
