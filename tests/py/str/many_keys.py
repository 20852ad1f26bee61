# Dicts and sets with many string keys: interned and heap strings, bytes, str subclasses and
# other keys mixed, found whichever representation is asked for, before and after the table
# is rebuilt, and after deletions.


class S(str):
    pass


d = {"alpha": 0, "beta": 1}  # interned keys only, so far
d[S("alpha")] = 10  # an equal key of another kind replaces the value
print(len(d), d["alpha"])
words = ["w%d" % i for i in range(3000)]  # heap strings
for i, w in enumerate(words):
    d[w] = i
print(len(d), d["alpha"], d["beta"], d["w0"], d["w2999"], d[S("w1500")], "w3000" in d)
for i in range(0, 3000, 2):
    del d["w%d" % i]
print(len(d), "w2" in d, d.get("w3"), sum(d[w] for w in words[1::2]) == sum(range(1, 3000, 2)))
d[7] = "seven"
d[b"w5"] = "bytes"
d[(1, "w5")] = "tuple"
print(d[7], d[b"w5"], d[(1, "w5")], d["w5"], d.pop("alpha"), len(d))

long_keys = ["x" * 100 + str(i) + "y" * 50 for i in range(500)]
ld = dict.fromkeys(long_keys, 1)
ld["x" * 100 + "7" + "y" * 50] = 2
print(len(ld), ld[long_keys[7]], sum(ld.values()))

s = set(words)
s.add("alpha")
print(len(s), "w17" in s, S("w17") in s, "alpha" in s, "w3000" in s)
for w in words[:1000]:
    s.discard(w)
print(len(s), "w17" in s, "w1017" in s)
bs = {w.encode() for w in words}
print(len(bs), b"w42" in bs, "w42" in bs)

counts = {}
text = " ".join(words[i % 700] for i in range(7000))
for w in text.split():
    counts[w] = counts.get(w, 0) + 1
print(len(counts), counts["w0"], counts["w699"], min(counts.values()), max(counts.values()))
