# Loops, break/continue/else, and the counter form of for-over-range.
def ranges(n):
    out = []
    for i in range(5):
        out.append(i)
    for i in range(n):
        out.append(i)
    for i in range(2, 11, 3):
        out.append(i)
    for i in range(10, 0, -4):
        out.append(i)
    for i in range(3):
        pass
    else:
        out.append('else')
    for i in range(10):
        if i == 2:
            break
    else:
        out.append('not here')
    out.append(i)
    for i in range(0):
        out.append('never')
    return out

print(ranges(4))

def loops(items):
    res = []
    for x in items:
        if x % 2:
            continue
        if x > 6:
            break
        res.append(x)
    else:
        res.append('no break')
    i = 0
    while i < 5:
        i += 1
        if i == 2:
            continue
        res.append(i)
    else:
        res.append('while else')
    while True:
        i -= 1
        if i < 2:
            break
    res.append(i)
    for a in range(3):
        for b in range(3):
            if b == a:
                break
            res.append((a, b))
        else:
            continue
    return res

print(loops([0, 1, 2, 3, 4, 8, 9]))
print(loops([2, 4]))

def finally_flow():
    out = []
    for x in [1, 2, 3]:
        try:
            if x == 2:
                continue
            if x == 3:
                break
            out.append(x)
        finally:
            out.append('f%d' % x)
    for i in range(3):
        try:
            if i == 1:
                break
        finally:
            out.append('g%d' % i)
    return out

print(finally_flow())

def ret_in_finally():
    try:
        return 1
    finally:
        return 2

def swallow():
    try:
        raise ValueError('x')
    finally:
        return 3

def ret_through_finally(log):
    for i in range(5):
        try:
            try:
                return i
            finally:
                log.append('inner')
        finally:
            log.append('outer')

log = []
print(ret_in_finally(), swallow(), ret_through_finally(log), log)

def conditions(a, b, c):
    r = []
    if a and b or not c:
        r.append(1)
    if not (a or b):
        r.append(2)
    if a:
        r.append(3)
    elif b:
        r.append(4)
    else:
        r.append(5)
    r.append(a if b else c)
    r.append(a or b or c)
    r.append(a and b and c)
    return r

for args in [(0, 0, 0), (1, 0, 0), (0, 1, 1), (1, 1, 1), ('', 'x', None)]:
    print(conditions(*args))
