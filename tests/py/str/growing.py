# Long texts built by appending: strings that share a growing buffer keep their own texts,
# whichever of them is appended to next, and behave as any string (compare, hash, index,
# encode, dictionary keys, conversion to numbers).
a = "x" * 300
b = a + "y"
c = a + "z"
d = b + "w"
e = b + "v"
print(len(a), len(b), len(c), a[-3:], b[-3:], c[-3:], d[-3:], e[-3:], a == "x" * 300, b == a + "y")
s = ""
for i in range(2000):
    s += "é" if i % 7 == 0 else chr(97 + i % 26)
print(len(s), s[:10], s[-10:], s[1000], s.count("é"), hash(s) == hash(s[:] + ""), s == "".join(list(s)))
t = s
s += "END"
print(t[-3:], s[-3:], len(t), len(s), t.endswith("END"), s.endswith("END"))
u = t + "OTHER"
print(u[-5:], s[-3:], t[-3:])
print(bytes(t, "utf-8")[-3:], str(bytes(s, "utf-8"), "utf-8")[-3:])
k = {t: 1, s: 2, u: 3}
print(k[t], k[s], k[u], len(k))
import io
f = io.StringIO(); f.write(t); print(len(f.getvalue()))
x = "7" * 290
y = x + "1"
z = x + "22"
print(int(y) % 97, int(z) % 97)
