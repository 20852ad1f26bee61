# The heap grows by areas as live data grows and shrinks again when it dies.
chunks = []
for i in range(200):
    chunks.append([i] * 100)
total = 0
for c in chunks:
    total += c[0] + c[-1] + len(c)
print(total)
chunks = None
big = [0] * 20000
big[19999] = 7
print(len(big), big[19999], sum(big))
big = None
words = []
for i in range(3000):
    words.append(str(i) * 3)
print(len(words), words[0], words[2999], len("".join(words)))
s = "x" * 50000
print(len(s), s[-1])
b = bytes(30000)
print(len(b), b[29999])
