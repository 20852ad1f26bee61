# Instances of str and bytes subclasses used where plain strings are expected: as dict and
# set keys, in formatting (their own __str__ wins), and as the class a class method builds.


class S(str):
    pass


class Shown(str):
    def __str__(self):
        return "shown"


class B(bytes):
    pass


class BA(bytearray):
    pass


d = {"k": 1, "other": 2}
print(d[S("k")], d.get(S("other")), S("k") in d, S("missing") in d)
d[S("k")] = 10
print(sorted(d.items()))
print(S("x") in {"x", "y"}, S("z") in {"x"})
kw = {"a": 1}
print(kw[S("a")])

print("%s|%5s|%-7s|" % (Shown("a"), Shown("b"), S("c")))
print("{}|{!s}".format(Shown("a"), Shown("b")))
print(str(Shown("a")), Shown("a") + "b", len(Shown("abc")))

for cls in (bytes, B, bytearray, BA):
    v = cls.fromhex("01 ff")
    print(type(v).__name__, v == b"\x01\xff", len(v))
