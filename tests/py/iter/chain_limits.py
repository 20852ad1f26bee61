# A long chain of wrapped iterators recurses once per link when it is stepped: past the
# stack limit it raises RuntimeError instead of overflowing the C stack, and the iterators
# and the interpreter stay usable afterwards.
def chain(make, depth):
    it = [3, 1, 2]
    for _ in range(depth):
        it = make(it)
    return it


# Deep enough to pass the machine-stack limit of any build (the native links have small C
# frames); generators reach it much sooner, each link holding a Python frame.
makers = [
    ("zip", lambda it: zip(it), 500000),
    ("map", lambda it: map(abs, it), 500000),
    ("filter", lambda it: filter(None, it), 500000),
    ("enumerate", lambda it: enumerate(it), 500000),
    ("generator", lambda it: (x for x in it), 40000),
]
for name, make, depth in makers:
    try:
        list(chain(make, depth))
        print(name, "finished")
    except RuntimeError as e:
        print(name, "RuntimeError", e)
    # a short chain of the same kind still works
    print(name, len(list(chain(make, 50))))
