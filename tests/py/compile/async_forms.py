# async def, await, async with and async for, driven by hand.
class Awaitable:
    def __init__(self, v):
        self.v = v
    def __await__(self):
        yield 'suspend'
        return self.v

class ACM:
    def __init__(self, log):
        self.log = log
    async def __aenter__(self):
        self.log.append('aenter')
        return 'resource'
    async def __aexit__(self, t, v, tb):
        self.log.append('aexit %s' % (t.__name__ if t else None))
        return False

class AIter:
    def __init__(self, n):
        self.i, self.n = 0, n
    def __aiter__(self):
        return self
    async def __anext__(self):
        if self.i >= self.n:
            raise StopAsyncIteration
        self.i += 1
        return self.i

async def main(log):
    v = await Awaitable(5)
    async with ACM(log) as r:
        log.append(r)
    total = 0
    async for x in AIter(3):
        total += x
    else:
        log.append('done')
    return v, total

def run(coro):
    try:
        while True:
            coro.send(None)
    except StopIteration as e:
        return e.value

log = []
print(run(main(log)), log)
