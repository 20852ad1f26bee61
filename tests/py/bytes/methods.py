# The methods bytes shares with str, on a table of receivers and arguments.


def show(label, recv, name, args):
    try:
        r = getattr(recv, name)(*args)
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


CASES = [
    (b"hello", "find", (b"l",)),
    (b"hello", "find", (b"l", 3)),
    (b"hello", "find", (b"z",)),
    (b"hello", "find", (b"",)),
    (b"hello", "rfind", (b"l",)),
    (b"hello", "rfind", (b"l", -5, -2)),
    (b"hello", "index", (b"o",)),
    (b"hello", "index", (b"x",)),
    (b"hello", "rindex", (b"h",)),
    (b"h\xc3\xa9llo", "find", (b"l",)),
    (b"hello", "find", ("l",)),
    (b"aaaa", "count", (b"aa",)),
    (b"aaaa", "count", (b"",)),
    (b"abcabc", "count", (b"c", 3)),
    (b"hello", "startswith", (b"he",)),
    (b"hello", "startswith", ((b"x", b"h"),)),
    (b"hello", "endswith", (b"lo", 2)),
    (b"hello", "endswith", (b"x",)),
    (b"a,b,,c", "split", (b",",)),
    (b"  a b  ", "split", ()),
    (b"a b  c ", "split", (None, 1)),
    (b"a,b,c", "rsplit", (b",", 1)),
    (b"a,b,c", "split", (b",", 1)),
    (b"abc", "split", (b"",)),
    (b"a\nb\r\nc", "splitlines", ()),
    (b"a\nb\r\nc\r", "splitlines", (True,)),
    (b"a=b=c", "partition", (b"=",)),
    (b"a=b=c", "rpartition", (b"=",)),
    (b"abc", "partition", (b"x",)),
    (b"abc", "rpartition", (b"x",)),
    (b",", "join", ([b"a", b"b"],)),
    (b",", "join", ([],)),
    (b"", "join", ((b"x", b"y", b"z"),)),
    (b",", "join", (["a"],)),
    (b"  hi \t", "strip", ()),
    (b"xxhixx", "lstrip", (b"x",)),
    (b"xxhixx", "rstrip", (b"x",)),
    (b"hi", "strip", (b"",)),
    (b"\xff\x00hi\x00", "strip", (b"\x00\xff",)),
    (b"ab", "replace", (b"", b"-")),
    (b"aaa", "replace", (b"a", b"bb", 2)),
    (b"hello", "replace", (b"l", b"")),
    (b"hello", "replace", (b"x", b"y")),
    (b"\xc3\xa9", "replace", (b"", b"|")),
    (b"ab", "center", (6,)),
    (b"Hello World \xff", "lower", ()),
    (b"Hello World \xff", "upper", ()),
    (b"abc", "isalpha", ()),
    (b"", "isalpha", ()),
    (b"abc\xe9", "isalpha", ()),
    (b"123", "isdigit", ()),
    (b" \t", "isspace", ()),
    (b"A1", "isupper", ()),
    (b"a1", "islower", ()),
    (b"123", "islower", ()),
    (b"abc", "decode", ()),
    (b"abc", "decode", ("utf-8", "strict")),
    (b"\x00\x10\xab", "hex", ()),
    (b"\x00\x10\xab", "hex", (".",)),
]

i = 0
for recv, name, args in CASES:
    show("%d %s %r%r" % (i, name, recv, args), recv, name, args)
    i += 1

print(hasattr(b"", "encode"), hasattr("", "hex"), hasattr("", "decode"), hasattr(b"", "hex"))

# Bounds beyond any text clamp; argument types are checked before counts.
print(b"abc".find(b"a", 2 ** 40), b"abc".find(b"c", -(2 ** 40)), b"ab".endswith(b"b", -(2 ** 40)))
print("abc".find("a", 2 ** 40), "abc".rfind("c", -(2 ** 40)), "ab".startswith("a", -(2 ** 40)))
for bad in ((b"", 2 ** 40, 2 ** 40), ("", 2 ** 40)):
    try:
        " x ".replace(*bad)
    except TypeError:
        print("TypeError")
