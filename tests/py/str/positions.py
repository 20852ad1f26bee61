# Character positions in long texts: indices, slices, find/index with start and end, and
# len, for ASCII texts and for texts with characters of two, three and four bytes. The
# conversions remember recent positions, so each text is visited in orders that move the
# remembered position forwards, backwards and across several texts in turn.
ASCII = "".join("line%d;" % i for i in range(40))
MIXED = "".join(w + str(i) for i, w in enumerate(["grün", "日本語", "x", "😀ab", "ß"] * 30))
SHORT = "aé日😀"
TEXTS = [("ascii", ASCII), ("mixed", MIXED), ("short", SHORT), ("empty", "")]


def signature(values):
    # A compact, order-sensitive digest so the output stays short.
    h = 0
    for v in values:
        h = (h * 31 + len(str(v)) + sum(map(ord, str(v)))) % 1000000007
    return h


for name, t in TEXTS:
    n = len(t)
    print(name, n, len(t.encode()))
    forward = [t[i] for i in range(n)]
    backward = [t[i] for i in range(n - 1, -1, -1)]
    negative = [t[-i] for i in range(1, n + 1)]
    jumps = [t[(i * 37) % n] for i in range(n)] if n else []
    print(" index", signature(forward), forward[::-1] == backward, negative == backward, signature(jumps))
    slices = [t[i:i + 7] for i in range(-n - 3, n + 3, 5)] + [t[i:] for i in range(0, n, 11)] + [t[:-i] for i in range(0, n, 9)]
    print(" slice", signature(slices), len(slices))
    for needle in ("n", "日本", "😀", "ß1", "line3", "zz", ""):
        hits = []
        pos = 0
        while True:
            j = t.find(needle, pos)
            if j < 0:
                break
            hits.append(j)
            pos = j + 1
            if pos > n:
                break
        back = []
        end = n
        while True:
            j = t.rfind(needle, 0, end)
            if j < 0:
                break
            back.append(j)
            end = j + len(needle) - 1
            if end < 0:
                break
        print(" find", repr(needle), len(hits), hits[:3], hits[-2:], len(back), back[:2])
    for start, end in ((3, -3), (-20, None), (n // 2, n), (None, 5), (n + 4, 2), (-n - 9, -n + 3)):
        print(" range", start, end, t.find("1", start, end), t.count("1", start, end), t.startswith(t[2:4], min(2, n), end))
    for bad in (n, -n - 1, 10 ** 30):
        try:
            t[bad]
        except IndexError as e:
            print(" error", type(e).__name__)
    print(" big", t[-10 ** 30:3], t[3:10 ** 30] == t[3:], t.index(t[-1:]) if n else None)
    # Interleaving two texts moves the remembered position between them.
    if n:
        pairs = "".join(t[i] + MIXED[-1 - i % len(MIXED)] for i in range(0, n, 3))
        print(" pairs", signature([pairs]), len(pairs))

# Texts of the same length made one after another in memory freed by a collection: a
# remembered position must never carry over from one to the next.
import gc
seen = []
for k in range(6):
    t = ("é" * k + "a" * (80 - k)) + str(k)
    seen.append((t[40], t[k], t.find("a", 3), len(t)))
    del t
    gc.collect()
print(seen)

# len of texts whose non-ASCII characters sit at every offset of a 16-byte stretch, between
# ASCII runs of every length up to two stretches (the count skips ASCII stretches whole).
lens = []
for run in range(0, 34, 3):
    for ch in ("é", "日", "😀"):
        for at in range(0, 18, 5):
            t = "a" * at + ch + "b" * run + ch * 2 + "c" * (run // 2)
            lens.append(len(t))
            lens.append(len(t[1:]))
print("lens", sum(lens), lens[:12])
