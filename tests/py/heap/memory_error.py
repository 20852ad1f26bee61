# A request beyond what the heap can ever get raises MemoryError, and the heap stays usable.
# (korrin's heap may grow to 512 MiB; the board's is a few hundred KiB)
for n in (2 ** 28, 2 ** 27 + 1, 10 ** 9):
    try:
        x = [0] * n
        print("allocated", n)
    except MemoryError:
        print("MemoryError", n)
try:
    b = bytes(2 ** 30)
except MemoryError:
    print("MemoryError bytes")
x = [1] * 1000
print(len(x), sum(x))
