# index() of lists and tuples takes start and stop as slice bounds: negative ones count from
# the end, and integers of any size clamp to the sequence.
a = [1, 2, 3, 2, 1]
t = tuple(a)
for args in ((2,), (2, 2), (2, -2), (1, -1), (1, 1, 4), (2, -10**20, 10**20), (2, 2, 10**30), (1, -10**20),
             (2, 10**20), (2, 0, -10**20), (3, 3), (2, 4, 2), (2, True), (2, 0, -2)):
    for seq in (a, t):
        try:
            print(type(seq).__name__, args, seq.index(*args))
        except ValueError:
            print(type(seq).__name__, args, "ValueError")
for bad in ((2, 1.5), (2, "x"), (2, 0, None)):
    try:
        a.index(*bad)
    except TypeError:
        print("TypeError", bad)
