# print with sep/end/file/flush, repr, and their errors.
import io

print()
print(1, 2, 3)
print(1, 2, sep="-", end="!\n")
print("a", "b", sep="")
print("no newline", end="")
print(" <- continued")
print(*range(5), sep=", ")
print("x", sep=None if False else " ")
print(1, 2, sep="", end="")
print()
print("multi\nline", "tab\tbed", sep="|")
print([1, "two", (3,), {4: "four"}], None, True, 1.5, -0.0)
print("über", "€", sep="/")

for kw in ({"sep": 5}, {"end": []}, {"bogus": 1}):
    try:
        print("x", **kw)
    except Exception as e:
        print("print", sorted(kw), type(e).__name__)

buf = io.StringIO()
print("to", "buffer", sep="_", end=".", file=buf)
print(42, file=buf, flush=True)
print(repr(buf.getvalue()))
print("after", file=None)

# str() and repr() of the same objects
for v in (0, -7, 2**70, 1.5, 1e20, "s", "it's", 'say "hi"', "a\nb", b"\x00\xff", (), (1,), [None],
          True, None, Ellipsis, NotImplemented, range(3), {1: (2, [3])}):
    print(repr(v), str(v) if not isinstance(v, bytes) else "<bytes>", type(repr(v)).__name__)
print(repr(repr("q")), len(repr("é")))

# nested containers print their items with repr
print(str(["a", ("b", 'c"d')]), str({"k": "v"}))
