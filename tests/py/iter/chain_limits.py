# A long chain of wrapped iterators recurses once per link when it is stepped: past the
# stack limit it raises RuntimeError instead of overflowing the C stack, and the iterators
# and the interpreter stay usable afterwards.
def chain(make, depth):
    it = [3, 1, 2]
    for _ in range(depth):
        it = make(it)
    return it


makers = [
    ("zip", lambda it: zip(it)),
    ("map", lambda it: map(abs, it)),
    ("filter", lambda it: filter(None, it)),
    ("enumerate", lambda it: enumerate(it)),
    ("generator", lambda it: (x for x in it)),
]
for name, make in makers:
    try:
        list(chain(make, 40000))
        print(name, "finished")
    except RuntimeError as e:
        print(name, "RuntimeError", e)
    # a short chain of the same kind still works
    print(name, len(list(chain(make, 50))))
