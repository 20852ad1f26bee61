# A request beyond what the heap can ever get raises MemoryError, and the heap stays usable.
for n in (2 ** 27, 2 ** 24, 10 ** 7):
    try:
        x = [0] * n
        print("allocated", n)
    except MemoryError:
        print("MemoryError", n)
try:
    b = bytes(2 ** 26)
except MemoryError:
    print("MemoryError bytes")
x = [1] * 1000
print(len(x), sum(x))
