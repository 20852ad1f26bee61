# A __del__ that stores self somewhere keeps a valid object: it and what it refers to stay
# alive, and its finaliser does not run a second time.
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
print(holder[0].n, holder[0].data, runs[0])
holder[0] = None
for i in range(3000):
    junk = [i] * 20
print(runs[0])
