async def f(a):
    async with a as b:
        await b
    async for x in a:
        if x:
            break
    else:
        g()
    return await a.m()
