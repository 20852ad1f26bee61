# Changing a dict's or set's size while iterating over it raises RuntimeError; storing into
# existing keys does not, and lists may grow while iterated.
def t(label, f):
    try:
        r = f()
        print(label, repr(r))
    except Exception as e:
        print(label, type(e).__name__, e)

def grow():
    e = {0: 0}
    for k in e:
        e[k + 1] = 0
def shrink():
    e = {0: 0, 1: 1}
    for k in e:
        del e[k]
def store_same():
    e = {0: 0, 1: 1}
    for k in e:
        e[k] = 5
    return sorted(e.items())
def view():
    e = {0: 0, 1: 1}
    for k, v in e.items():
        e.pop(k)
def values():
    e = {0: 0, 1: 1}
    for v in e.values():
        e.clear()
def setgrow():
    s = {0}
    for k in s:
        s.add(k + 1)
def setshrink():
    s = {0, 1}
    for k in s:
        s.discard(k)
def setsame():
    s = {0, 1}
    for k in s:
        s.add(k)
    return sorted(s)
def fz():
    return sorted(x for x in frozenset({1, 2, 3}))
def last():
    # a change after the last item is yielded is still seen at the next step
    e = {0: 0}
    it = iter(e)
    next(it)
    e[1] = 1
    return next(it, "end")
def listok():
    a = [1, 2]
    for x in a:
        if x < 5:
            a.append(x + 3)
    return a
for f in (grow, shrink, store_same, view, values, setgrow, setshrink, setsame, fz, last, listok):
    t(f.__name__, f)
