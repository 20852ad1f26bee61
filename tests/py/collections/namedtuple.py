# collections.namedtuple: construction by position and keyword, field access, tuple
# behaviour (indexing, slicing, unpacking, comparison, hashing) and printing.
from collections import namedtuple


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


P = namedtuple("P", "x y")
p = P(1, y=2)
print(p.x, p.y, p, repr(P(1, 2)), str(P(3, 4)))
print(P(1, 2) == (1, 2), (1, 2) == P(1, 2), P(1, 2) != (1, 3), P(1, 2) < (1, 3), P(y=5, x=6))
print(p[0], p[-1], p[:1], len(p), list(p), p + (3,), p * 2, 2 in p, p.count(1), p.index(2))
a, b = p
print(a, b, hash(P(1, 2)) == hash((1, 2)), isinstance(p, tuple), type(p) is P)
print({P(1, 2): "v"}[(1, 2)], sorted([P(2, 1), P(1, 2)]))

Q = namedtuple("Q", ["a", "b", "c"])
print(Q(1, 2, 3), Q(*range(3)), Q(c=3, b=2, a=1))
R = namedtuple("R", ("one",))
print(R(1), R(one=[1, 2]), R("s"))
S = namedtuple("S", "  spaced\tout\nnames  ")
print(S(1, 2, 3))
C = namedtuple("C", "a, b")
print(C(1, 2))
N = namedtuple("N", "")
print(N(), len(N()))

attempt("too few", lambda: P(1))
attempt("too many", lambda: P(1, 2, 3))
attempt("unknown keyword", lambda: P(1, z=2))
attempt("repeated", lambda: P(1, x=2))
attempt("missing attr", lambda: p.z)


def set_x():
    p.x = 3


def del_x():
    del p.x


attempt("set field", set_x)
attempt("del field", del_x)


def set_item():
    p[0] = 1


attempt("item assignment", set_item)
