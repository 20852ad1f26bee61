# Every method of str on a table of receivers and arguments, ASCII and non-ASCII text.
# Each line shows the call and its result, or the exception type.


def show(label, recv, name, args):
    try:
        r = getattr(recv, name)(*args)
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


CASES = [
    # find, rfind, index, rindex
    ("hello", "find", ("l",)),
    ("hello", "find", ("lo",)),
    ("hello", "find", ("z",)),
    ("hello", "find", ("",)),
    ("hello", "find", ("l", 3)),
    ("hello", "find", ("l", 1, 3)),
    ("hello", "find", ("l", -2)),
    ("hello", "find", ("h", None, None)),
    ("hello", "find", ("l", 4, 2)),
    ("hello", "rfind", ("l",)),
    ("hello", "rfind", ("l", 0, 3)),
    ("hello", "rfind", ("",)),
    ("hello", "rfind", ("x",)),
    ("hello", "index", ("e",)),
    ("hello", "index", ("x",)),
    ("hello", "rindex", ("l",)),
    ("hello", "rindex", ("q",)),
    ("h\u00e9llo w\u00f6rld", "find", ("w",)),
    ("h\u00e9llo w\u00f6rld", "find", ("\u00f6",)),
    ("h\u00e9llo w\u00f6rld", "rfind", ("l",)),
    ("h\u00e9llo w\u00f6rld", "index", ("l", 3)),
    ("\u4e2d\u6587\u4e2d\u6587", "rindex", ("\u4e2d",)),
    ("\u4e2d\u6587\u4e2d\u6587", "find", ("\u6587", -2)),
    ("hello", "find", (1,)),
    ("hello", "find", (b"l",)),
    # count
    ("aaaa", "count", ("a",)),
    ("aaaa", "count", ("aa",)),
    ("aaaa", "count", ("",)),
    ("abcabc", "count", ("bc", 2)),
    ("abcabc", "count", ("bc", 0, 4)),
    ("\u00e9\u00e9\u00e9", "count", ("",)),
    ("\u00e9a\u00e9a", "count", ("\u00e9",)),
    ("\u00e9\u00e9\u00e9", "count", ("", 1)),
    ("abc", "count", ("", 1, 2)),
    # startswith, endswith
    ("hello", "startswith", ("he",)),
    ("hello", "startswith", ("lo",)),
    ("hello", "startswith", ("",)),
    ("hello", "startswith", (("x", "h"),)),
    ("hello", "startswith", (("x", "y"),)),
    ("hello", "startswith", ("ll", 2)),
    ("hello", "startswith", ("hello!",)),
    ("hello", "endswith", ("lo",)),
    ("hello", "endswith", ("he",)),
    ("hello", "endswith", (("x", "llo"),)),
    ("hello", "endswith", ("ell", 0, 4)),
    ("\u00e9t\u00e9", "startswith", ("\u00e9",)),
    ("\u00e9t\u00e9", "endswith", ("t\u00e9",)),
    ("\u00e9t\u00e9", "startswith", ("t", 1)),
    ("hello", "startswith", (5,)),
    # split, rsplit
    ("a,b,,c", "split", (",",)),
    ("  a b  ", "split", ()),
    ("a b  c ", "split", (None, 1)),
    ("a b  c ", "split", (None, 0)),
    ("a b c", "split", (None, 5)),
    ("", "split", ()),
    ("   ", "split", ()),
    ("", "split", (",",)),
    ("a,b,c", "split", (",", 1)),
    ("a,b,c", "split", (",", 0)),
    ("a--b--c", "split", ("--",)),
    (",a,,b,", "split", (",",)),
    (",a,,b,", "split", (",", 2)),
    (",", "split", (",",)),
    ("abc", "split", (",",)),
    ("a,b,c,d", "split", (",", -1)),
    ("a,b,c,d", "split", (",", 3)),
    ("abc", "split", ("",)),
    ("\tx\ny\rz\x0bw\x0cv ", "split", ()),
    ("\u00e9 \u00e8  \u00ea", "split", ()),
    ("\u00e9,\u00e8", "split", (",",)),
    ("a,b,c", "rsplit", (",", 1)),
    ("a,b,c", "rsplit", (",",)),
    ("a,b,c", "rsplit", (",", 5)),
    ("a,b,c", "rsplit", (",", 0)),
    ("a,b,c", "rsplit", (",", -1)),
    ("a b c", "rsplit", ()),
    ("aXXbXXc", "rsplit", ("XX", 1)),
    (",a,", "rsplit", (",", 1)),
    ("abc", "rsplit", ("", 1)),
    # splitlines
    ("a\nb\r\nc\rd", "splitlines", ()),
    ("a\nb\r\nc\rd", "splitlines", (True,)),
    ("a\n", "splitlines", ()),
    ("a\n\nb\n", "splitlines", (True,)),
    ("", "splitlines", ()),
    ("\n", "splitlines", ()),
    ("no newline", "splitlines", ()),
    # partition, rpartition
    ("a=b=c", "partition", ("=",)),
    ("a=b=c", "rpartition", ("=",)),
    ("abc", "partition", ("x",)),
    ("abc", "rpartition", ("x",)),
    ("abc", "partition", ("",)),
    ("abc", "partition", ("abc",)),
    ("\u00e9=\u00e8", "partition", ("=",)),
    # join
    (",", "join", (["a", "b", "c"],)),
    (",", "join", (("a",),)),
    (",", "join", ([],)),
    ("", "join", (["x", "y"],)),
    ("--", "join", ("abc",)),
    (", ", "join", (("\u00e9", "\u4e2d"),)),
    (",", "join", (["a", 1],)),
    (",", "join", ([b"a"],)),
    # strip, lstrip, rstrip
    ("  hi  ", "strip", ()),
    ("  hi  ", "lstrip", ()),
    ("  hi  ", "rstrip", ()),
    ("\t\n hi \r\x0b\x0c", "strip", ()),
    ("xxhixx", "strip", ("x",)),
    ("xyhiyx", "strip", ("xy",)),
    ("xyhiyx", "lstrip", ("yx",)),
    ("xyhiyx", "rstrip", ("xy",)),
    ("hi", "strip", ()),
    ("    ", "strip", ()),
    ("aaa", "strip", ("a",)),
    ("", "strip", ()),
    ("  hi  ", "strip", (None,)),
    ("\u00e9\u00e9a\u00e9", "strip", ("\u00e9",)),
    ("\u00e9a\u00e8", "strip", ("\u00e8",)),
    ("\u00e9a\u00e8", "lstrip", ("\u00e8\u00e9",)),
    ("abc", "strip", (1,)),
    # replace
    ("ab", "replace", ("", "-")),
    ("aaa", "replace", ("a", "b", 2)),
    ("aaa", "replace", ("a", "b", 0)),
    ("aaa", "replace", ("a", "b", -1)),
    ("aaa", "replace", ("aa", "b")),
    ("hello", "replace", ("l", "")),
    ("hello", "replace", ("x", "y")),
    ("hello", "replace", ("hello world", "y")),
    ("abc", "replace", ("", "-", 2)),
    ("", "replace", ("", "x")),
    ("a.b.c", "replace", (".", "::")),
    ("\u00e9t\u00e9", "replace", ("\u00e9", "e")),
    ("\u00e9t\u00e9", "replace", ("", "|")),
    ("abc", "replace", (1, "x")),
    # center (even padding, or a width whose odd padding sits the same way everywhere)
    ("ab", "center", (6,)),
    ("abc", "center", (6,)),
    ("abc", "center", (2,)),
    ("abc", "center", (3,)),
    ("", "center", (4,)),
    ("ab", "center", (6, "*")),
    # case
    ("Hello World 123", "lower", ()),
    ("Hello World 123", "upper", ()),
    ("", "upper", ()),
    # classification (ASCII texts)
    ("", "isalpha", ()),
    ("abc", "isalpha", ()),
    ("ab1", "isalpha", ()),
    ("123", "isdigit", ()),
    ("12a", "isdigit", ()),
    ("", "isdigit", ()),
    (" \t\n", "isspace", ()),
    (" x ", "isspace", ()),
    ("", "isspace", ()),
    ("A1", "isupper", ()),
    ("Ab", "isupper", ()),
    ("123", "isupper", ()),
    ("ABC", "isupper", ()),
    ("a1", "islower", ()),
    ("aB", "islower", ()),
    ("123", "islower", ()),
    ("", "islower", ()),
    # encode
    ("abc", "encode", ()),
    ("abc", "encode", ("utf-8",)),
    ("\u00e9\u4e2d", "encode", ()),
    ("", "encode", ()),
]

i = 0
for recv, name, args in CASES:
    show("%d %s %r%r" % (i, name, recv, args), recv, name, args)
    i += 1

# Methods fetched from the type check their first argument.
try:
    str.upper(5)
except TypeError:
    print("str.upper(5) TypeError")
print(str.upper("abc"), str.split("a b"))

# Counts beyond a machine word mean "no limit" (or, negative, the same as -1).
print("a b c".split(None, 2**40), "a,b,c".split(",", -2**40), "aXbXc".rsplit("X", 2**40))
print("aaa".replace("a", "b", 2**40), "aaa".replace("a", "b", -2**40), b"aa".replace(b"a", b"c", 2**40))
