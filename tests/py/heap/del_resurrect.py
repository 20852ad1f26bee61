# A __del__ that stores self somewhere keeps a valid object: it and what it refers to stay
# alive, and its finaliser does not run a second time. The loops make garbage for automatic
# collections; the explicit ones make sure a collection ran whatever the heap's size.
import gc

holder = [None]
runs = [0]


class Keeper:
    def __init__(self, n):
        self.n = n
        self.data = [n] * 10

    def __del__(self):
        runs[0] += 1
        holder[0] = self


k = Keeper(5)
k = None
junk = None
for i in range(3000):
    junk = [i] * 20
gc.collect()
print(holder[0].n, holder[0].data, runs[0])
holder[0] = None
for i in range(3000):
    junk = [i] * 20
gc.collect()
print(runs[0])
