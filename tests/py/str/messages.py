# The error messages of str operations and methods.


def check(f, *args):
    try:
        f(*args)
    except Exception as e:
        print(type(e).__name__ + ":", e)
    else:
        print("no error")


def index(s, i):
    return s[i]


def contains(a, b):
    return a in b


check(index, "abc", 5)
check(index, "a\u00e9", 2)
check(index, "abc", -4)
check(index, "abc", 1.5)
check(index, "abc", "x")
check("abc".index, "x")
check("abc".rindex, "x", 1)
check("a".split, "")
check("a".rsplit, "", 1)
check("a".partition, "")
check(",".join, [1])
check(",".join, ["a", b"b"])
check(contains, b"a", "abc")
check("abc".find, b"a")
check("abc".startswith, 1)
check("abc".replace, "a", 1)
check(str, b"a", "utf-8", "strict", 4)
try:
    str(b"\xff", "utf-8")
except UnicodeError as e:
    print("UnicodeError", e.args)
