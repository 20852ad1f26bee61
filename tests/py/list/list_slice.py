# List indexing and slicing: loads, stores and deletions with every kind of step.


def run(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__)


def setitem(a, index, value):
    a[index] = value
    return a


def delitem(a, index):
    del a[index]
    return a


L = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]
bounds = [None, -12, -3, -1, 0, 1, 4, 9, 10, 15]
steps = [None, 1, 2, 3, -1, -2, -4]

# Loads: compare every slice with the same slice of a tuple and of a range.
for start in bounds:
    for stop in bounds:
        for step in steps:
            s = slice(start, stop, step)
            print(start, stop, step, L[s], tuple(L)[s] == tuple(L[s]), list(range(10)[s]) == L[s])

run("index", lambda: L[3])
run("index -1", lambda: L[-1])
run("index -10", lambda: L[-10])
run("index 10", lambda: L[10])
run("index -11", lambda: L[-11])
run("index float", lambda: L[1.0])
run("index str", lambda: L["1"])
run("index bool", lambda: L[True])
run("step 0", lambda: L[::0])
run("huge bounds", lambda: L[-2**70 : 2**70])

# Stores.
run("store", lambda: setitem(list(L), 2, "x"))
run("store -1", lambda: setitem(list(L), -1, "x"))
run("store out of range", lambda: setitem(list(L), 10, "x"))
run("slice grow", lambda: setitem([1, 2, 3], slice(1, 2), (7, 8, 9)))
run("slice shrink", lambda: setitem([1, 2, 3, 4], slice(0, 3), [7]))
run("slice same", lambda: setitem([1, 2, 3], slice(0, 2), [8, 9]))
run("slice insert", lambda: setitem([1, 2, 3], slice(1, 1), [8, 9]))
run("slice append", lambda: setitem([1, 2, 3], slice(10, 20), [7]))
run("slice empty value", lambda: setitem([1, 2, 3], slice(0, 2), []))
run("slice reversed bounds", lambda: setitem([1, 2, 3], slice(2, 1), [7]))
run("slice negative", lambda: setitem([1, 2, 3], slice(-1, None), [7, 8]))
run("slice whole", lambda: setitem([1, 2, 3], slice(None), (4,)))
run("slice self", lambda: (lambda a: setitem(a, slice(1, 2), a))([1, 2, 3]))
run("slice self whole", lambda: (lambda a: setitem(a, slice(None), a))([1, 2, 3]))
run("slice big", lambda: len(setitem([1, 2, 3], slice(2, 2), list(range(1000)))))
run("step store", lambda: setitem(list(range(6)), slice(None, None, 2), [7, 8, 9]))
run("step store reverse", lambda: setitem(list(range(6)), slice(None, None, -1), [5, 4, 3, 2, 1, 0]))
run("step store neg", lambda: setitem(list(range(6)), slice(4, 0, -2), [7, 8]))
run("step store self", lambda: (lambda a: setitem(a, slice(None, None, -1), a))([1, 2, 3]))
run("step store empty", lambda: setitem(list(range(6)), slice(0, 0, 2), []))
run("step store wrong size", lambda: setitem(list(range(6)), slice(None, None, 2), [1, 2]))
run("step store wrong size msg", lambda: setitem(list(range(6)), slice(None, None, 2), [1]) and None)

# Deletions.
run("del", lambda: delitem([1, 2, 3], 1))
run("del -1", lambda: delitem([1, 2, 3], -1))
run("del out of range", lambda: delitem([1, 2, 3], 3))
run("del slice", lambda: delitem([1, 2, 3, 4], slice(1, 3)))
run("del slice empty", lambda: delitem([1, 2, 3, 4], slice(3, 1)))
run("del slice all", lambda: delitem([1, 2, 3, 4], slice(None)))
for step in (2, 3, -1, -2, -3, 9, -9):
    for start in (None, 0, 1, 5, -2):
        run("del step %s start %s" % (step, start), lambda: delitem(list(range(8)), slice(start, None, step)))

try:
    a = list(range(6))
    a[::2] = [1]
except ValueError as e:
    print("ValueError", e)
try:
    a = [1, 2, 3]
    a[0:1:0] = []
except ValueError as e:
    print("ValueError", e)
