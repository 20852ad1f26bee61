# bytes(n) from ints of every kind, raw %s of bytes-like arguments in byte formats, and the
# encoding and errors given by keyword to str.encode and bytes.decode.
import array


def check(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__)


check(lambda: bytes(True))
check(lambda: bytes(False))
check(lambda: bytes(3))
check(lambda: bytes(-1))
check(lambda: bytes(2**70))
check(lambda: bytes(1.5))

print(b"%s|%s|%5s|%-4s|" % (b"ab", bytearray(b"cd"), memoryview(b"e"), array.array("B", [70])))
print(b"%r" % bytearray(b"z"))

print("h\u00e9".encode(encoding="utf-8"), "a".encode(errors="strict"), "b".encode("utf-8", errors="ignore"))
print(b"h\xc3\xa9".decode(encoding="utf-8"), bytearray(b"x").decode(errors="replace"))
check(lambda: "a".encode(bogus=1))
check(lambda: b"a".decode("utf-8", "strict", 3))
