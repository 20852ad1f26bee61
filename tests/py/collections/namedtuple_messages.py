# The messages of named-tuple errors, which differ from CPython's wording.
from collections import namedtuple


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__, e)
    else:
        print(label, repr(r))


P = namedtuple("P", "x y")
p = P(1, 2)
attempt("too few", lambda: P(1))
attempt("too many", lambda: P(1, 2, 3))
attempt("keyword counts", lambda: P(1, 2, x=3))
attempt("unknown keyword", lambda: P(1, z=2))
attempt("repeated", lambda: P(1, x=2))


def set_x():
    p.x = 3


def set_other():
    p.z = 3


attempt("set field", set_x)
attempt("set other", set_other)
attempt("fields not strings", lambda: namedtuple("T", [1, 2]))
attempt("name not a string", lambda: namedtuple(1, "a"))
attempt("fields not a sequence", lambda: namedtuple("T", 5))
print(type(p), P)
