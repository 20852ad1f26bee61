# The gc module: the automatic-collection switch, explicit collection and heap figures.
import gc

print(gc.__name__)
print(gc.isenabled())
print(gc.disable(), gc.isenabled())
print(gc.enable(), gc.isenabled())
gc.disable()
gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.collect())

free, alloc = gc.mem_free(), gc.mem_alloc()
print(type(free), type(alloc), free > 0, alloc > 0)

# Live data counts as allocated; once dropped and collected its room is reused, so making
# and dropping the same data again and again does not make the heap hold more.
def make():
    return [bytearray(64) for i in range(100)]

gc.collect()
before = gc.mem_alloc()
keep = make()
print(gc.mem_alloc() - before >= 6400)
keep = None
for i in range(3):
    keep = make()
    keep = None
    gc.collect()
settled = gc.mem_alloc()
for i in range(5):
    keep = make()
    keep = None
    gc.collect()
print(gc.mem_alloc() - settled < 6400)

# Free and allocated bytes together cover at least the first heap area's pool.
print(gc.mem_free() + gc.mem_alloc() >= 4096)

# With automatic collection off, garbage piles up until an explicit collection; with it on,
# a heap that fills up is collected first.
def churn():
    for i in range(400):
        bytearray(100)

gc.collect()
gc.disable()
start = gc.mem_alloc()
churn()
piled = gc.mem_alloc() - start
gc.enable()
gc.collect()
print(piled >= 400 * 100, gc.mem_alloc() - start < piled)

# The functions take no arguments.
for f in (gc.collect, gc.enable, gc.disable, gc.isenabled, gc.mem_free, gc.mem_alloc):
    try:
        f(1)
        print("accepted")
    except TypeError:
        print("TypeError")

# The module is fixed.
try:
    gc.threshold = 5
except AttributeError:
    print("store refused")
print(gc.isenabled())
