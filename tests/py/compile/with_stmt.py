# with: __enter__ and __exit__ on normal exit, return, break and exceptions.
class CM:
    def __init__(self, log, name, suppress=False):
        self.log, self.name, self.suppress = log, name, suppress
    def __enter__(self):
        self.log.append('enter ' + self.name)
        return self.name
    def __exit__(self, t, v, tb):
        self.log.append('exit %s %s' % (self.name, t.__name__ if t else None))
        return self.suppress

def f(log):
    with CM(log, 'a') as a, CM(log, 'b') as b:
        log.append(a + b)
    with CM(log, 'c', True):
        raise ValueError
    for i in range(3):
        with CM(log, 'loop'):
            if i == 1:
                break
    with CM(log, 'ret'):
        return 'returned'

log = []
print(f(log))
print(log)
try:
    with CM([], 'x'):
        1 / 0
except ZeroDivisionError:
    print('propagated')
