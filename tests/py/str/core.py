# str as a sequence of characters: length, indexing, slicing, iteration, operators,
# construction and repr, on ASCII and multi-byte UTF-8 text.


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


texts = ["", "a", "abc", "a\u00e9", "\u4e2d\u6587", "x\U0001f600y", "\u00e9t\u00e9 \u00e0 P\u00e2ques"]

for t in texts:
    print(repr(t), len(t), list(t))
    for i in range(-len(t) - 1, len(t) + 1):
        attempt("  [%d]" % i, lambda: t[i])

# Slices with unit step, clamped bounds, empty results.
s = "h\u00e9llo w\u00f6rld"
for a in (None, -20, -3, -1, 0, 1, 3, 11, 20):
    for b in (None, -20, -4, 0, 2, 5, 11, 20):
        print(a, b, repr(s[a:b]))
print(repr("abc"[2:1]), repr("abc"[::1]), repr("abc"[1:]))
for bad in (1.0, "1", None):
    attempt("index " + repr(bad), lambda: "abc"[bad])
attempt("bool index", lambda: "abc"[True])
attempt("big index", lambda: "abc"[2 ** 40])
attempt("big slice", lambda: "abc"[-(2 ** 40):2 ** 40])


def assign():
    t = "abc"
    t[0] = "x"


attempt("item assignment", assign)

# Characters from indexing and iteration compare and hash like any equal string.
word = "b\u00e9b\u00e9"
chars = [c for c in word]
print(chars, chars[1] == "\u00e9", chars[1] == word[3], hash(chars[0]) == hash("b"))
d = {}
for c in "hello world":
    d[c] = d.get(c, 0) + 1
print(sorted(d.items()))

# Concatenation, repetition, membership.
print("ab" + "cd", "" + "x", "x" + "", "\u00e9" + "\u00e8")
print("ab" * 3, "ab" * 0, "ab" * -2, 3 * "xy", "" * 5, "\u00e9" * 2)
x = "a"
x += "b"
x *= 2
print(x)
attempt("str + bytes", lambda: "ab" + b"c")
attempt("str + int", lambda: "ab" + 1)
attempt("str * str", lambda: "ab" * "c")
attempt("str * float", lambda: "ab" * 2.0)
print("b" in "abc", "" in "abc", "abcd" in "abc", "\u00e9" in "t\u00e9", "x" not in "abc")
attempt("bytes in str", lambda: b"a" in "abc")
attempt("int in str", lambda: 1 in "abc")

# Comparison is byte-wise, which for UTF-8 is code-point order.
pairs = [("a", "b"), ("b", "a"), ("a", "a"), ("a", "ab"), ("ab", "a"), ("", "a"),
         ("\u00e9", "z"), ("\u4e2d", "\u00e9"), ("Z", "a")]
for p, q in pairs:
    print(repr(p), repr(q), p < q, p <= q, p == q, p != q, p > q, p >= q)
attempt("str < int", lambda: "a" < 1)
attempt("str < bytes", lambda: "a" < b"a")
print("a" == b"a", "a" == 1, "abc" == "ab" + "c")

# Equal strings made different ways are equal and hash alike.
parts = ["he", "llo"]
built = "".join(parts)
print(built == "hello", hash(built) == hash("hello"), {built: 1}["hello"])
long1 = "x" * 300
long2 = "x" * 299 + "x"
print(long1 == long2, hash(long1) == hash(long2), len({long1: 1, long2: 2}))

# Construction.
print(repr(str()), repr(str(123)), repr(str(-1.5)), repr(str([1, "a"])), repr(str(None)))
print(repr(str(b"abc")), repr(str(b"abc", "utf-8")), repr(str(b"\xc3\xa9", "utf-8")))
print(repr(str("abc")))
try:
    str(b"\xff", "utf-8")
except UnicodeError:
    print("bad utf-8 UnicodeError")
attempt("too many args", lambda: str(b"a", "utf-8", "strict", 1))


# repr quoting and escapes.
for t in ["abc", "it's", 'say "hi"', "both ' and \"", "back\\slash", "\n\r\t", "\x00\x01\x1f",
          "\x7f", "\u00e9", "\u4e2d\u6587", "\U0001f600", "\x80\x9f\xa0", "\xad", "\u2028\u2029",
          "\u200b\u200f", "\u2000"]:
    print(repr(t))
