# Nested resumes end in a clean error: deep yield from chains and a generator delegating to itself.
def depth(n):
    if n == 0:
        yield "bottom"
        return 0
    r = yield from depth(n - 1)
    return r + 1
for n in (50, 100000):
    try:
        g = depth(n)
        print(next(g))
        try:
            next(g)
        except StopIteration as e:
            print("depth", e.value)
    except RuntimeError as e:
        print("RuntimeError", e)
    except MemoryError:
        print("MemoryError")
def selfref():
    yield from g2
g2 = selfref()
try:
    next(g2)
except ValueError as e:
    print("ValueError", e)
