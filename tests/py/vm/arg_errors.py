# Every argument-binding error of bytecode functions, with its message.

def check(label, fn, *args, **kwargs):
    try:
        fn(*args, **kwargs)
        print(label, "no error")
    except TypeError as e:
        print(label, "TypeError:", e)

def f(a, b=2):
    pass

check("too few", f)
check("too many", f, 1, 2, 3)

def g(a, b):
    pass

check("missing #0", g, b=1)
check("missing #1", g, 1)
check("multiple", g, 1, a=2)
check("unexpected", g, 1, 2, x=3)

def kwonly(*, k):
    pass

check("kw-only missing", kwonly)
check("kw-only unexpected", kwonly, x=1)
check("kw-only positional", kwonly, 1)

def mixed(a, *, k):
    pass

check("required kw", mixed, a=1)
check("required kw ok", mixed, 1, k=2)

def star(a, *rest):
    pass

check("star multiple", star, 1, 2, a=3)
check("star missing", star)

def dstar(**kw):
    pass

check("dstar positional", dstar, 1)
check("dstar ok", dstar, **{"x": 1})

def defaults_kwonly(a, *, b=1, c):
    pass

check("kw-only with defaults", defaults_kwonly, 1)
check("kw-only with defaults ok", defaults_kwonly, 1, c=1)

# native functions check their counts too
check("native too many", len, [], [])
check("native keywords", len, obj=[])
check("native too few", divmod, 1)

# calling things that are not callable
for obj in (1, "s", None, [1]):
    try:
        obj()
    except TypeError as e:
        print("call:", e)

# keyword names must be strings when expanded from a dict
try:
    dstar(**{1: 2})
except TypeError as e:
    print("non-string key:", type(e).__name__)
