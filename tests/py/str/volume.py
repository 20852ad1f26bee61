# Many and long strings: building, joining, splitting and comparing enough text that the
# collector runs many times while strings are being made.
parts = []
for i in range(1200):
    parts.append("w%d\u00e9" % i)
text = " ".join(parts)
print(len(text), text[:20], text[-12:])
words = text.split()
print(len(words), words[1034], words == parts)
long_text = "ab\u4e2d" * 2000
print(len(long_text), long_text.count("\u4e2d"), long_text.find("\u4e2dab\u4e2d", 100), long_text[-3:])
rebuilt = ""
for w in words[:400]:
    rebuilt += w[0]
print(len(rebuilt), rebuilt[:10], rebuilt.count("w"))
table = {}
for w in words:
    table[w.replace("w", "W")] = len(w)
print(len(table), table["W1199\u00e9"], sorted(table)[:3])
lines = "\n".join(["%05d:%s" % (i, "x" * (i % 7)) for i in range(1500)])
print(len(lines.splitlines()), lines.splitlines()[1499], lines.replace("x", "").count(":"))
print("{:>3000}".format("end")[-5:], len("%-2500s|" % "a"))
