# Generators, yield from, generator expressions and yield as an expression.
def gen(n):
    for i in range(n):
        yield i
    yield from [10, 11]
    x = yield 'sent?'
    yield x

g = gen(2)
print(next(g), next(g), next(g), next(g), next(g), g.send('value'))
print(list(x * y for x in range(3) for y in range(2)))
print(sum(i for i in range(10) if i % 3))

def delegate():
    r = yield from inner()
    yield r

def inner():
    yield 1
    return 'done'

print(list(delegate()))

def with_finally(log):
    try:
        yield 1
        yield 2
    finally:
        log.append('closed')

# Without reference counting a generator left by `break` is finalised only when collected,
# so it is closed explicitly here.
log = []
g = with_finally(log)
for v in g:
    break
g.close()
print(log)
lam = lambda: (yield 5)
print(list(lam()))
