# Strings and user classes: __str__/__repr__/__bytes__, and user subclasses of str and
# bytes, whose methods and operators work on the native string inside.


class Thing:
    def __str__(self):
        return "thing!"

    def __repr__(self):
        return "Thing()"


class WithBytes:
    def __bytes__(self):
        return b"from __bytes__"


print(str(Thing()), repr(Thing()), [Thing()], "%s %r" % (Thing(), Thing()), "{} {!r}".format(Thing(), Thing()))
print(bytes(WithBytes()))


class S(str):
    pass


class B(bytes):
    pass


s = S("h\u00e9llo")
print(len(s), s.lower(), s.split("l"), s + "!", "<" + s, s * 2, s == "h\u00e9llo", "l" in s)
print(s[1], s[1:3], s.find("l"), "{}|{:>7}".format(s, s), "%s|%5.2s" % (s, s), ",".join([s, s]))
print(isinstance(s, str), type(s.lower()).__name__, str(s), repr(s))
b = B(b"abc")
print(len(b), b.upper(), b + b"d", b[0], b[1:], b.hex(), b.decode(), b == b"abc")


class T(tuple):
    pass


print("%s-%s" % T((1, 2)))


def gen():
    yield 1
    yield 2
    yield 255


print(bytes(gen()), bytes(x for x in (65, 66)), "-".join(c for c in "abc"))
