# MessagePack encodings chosen for each value, the decoding of every format byte, the hooks and
# ExtType, over BytesIO and other streams.
import io
import msgpack
from msgpack import ExtType


def enc(obj, **kw):
    s = io.BytesIO()
    msgpack.pack(obj, s, **kw)
    return s.getvalue()


def dec(data, **kw):
    return msgpack.unpack(io.BytesIO(data), **kw)


def attempt(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)


# Encodings at each family and width boundary.
for v in [0, 127, 128, -31, -32, -33, -128, -129, 32767, 32768, -32768, -32769, 70000, 2**30 - 1, 2**30,
          -2**30 - 1, 2**31 - 1, 2**31, -2**31, -2**31 - 1, 2**63 - 1, 2**63, 2**64 - 1, -2**63,
          "", "a" * 31, "a" * 32, "é", 1.5, -0.0, float("inf"), None, False, True, b"", b"ab",
          bytearray(b"xyz"), memoryview(b"mv"), [], [1, [2]], (1, 2), {}, {"k": [None]},
          ExtType(5, b"abc"), ExtType(5, b"ab"), ExtType(1, b"a"), ExtType(2, b"abcd"),
          ExtType(3, b"12345678"), ExtType(4, b"x" * 16), ExtType(6, b""), ExtType(127, bytearray(3))]:
    data = enc(v)
    print(repr(v)[:30], data[:12].hex(), len(data), repr(dec(data))[:30])

# Length fields at 8/16/32-bit sizes: only the header is shown.
for v in ["s" * 255, "s" * 256, "s" * 65535, "s" * 65536, b"b" * 255, b"b" * 256, b"b" * 65536,
          [0] * 15, [0] * 16, [0] * 65536, dict((i, 0) for i in range(15)), dict((i, 0) for i in range(16)),
          ExtType(9, b"e" * 3), ExtType(9, b"e" * 256), ExtType(9, b"e" * 65536)]:
    data = enc(v)
    print(type(v).__name__, data[:6].hex(), len(data), dec(data) == v if not isinstance(v, ExtType) else dec(data).data == v.data)

# Format bytes the packer never writes.
for h in ["cc80", "cdffff", "ceffffffff", "cfffffffffffffffff", "d0ff", "d1ff00", "d2ffffff00",
          "d3ff00000000000000", "cb3fb999999999999a", "cb7ff0000000000000", "ca3fc00000", "c40161",
          "c5000162", "c60000000163", "d90178", "da000179", "db0000000178", "dc0001c0", "dd00000001c3",
          "de0001a16b01", "df00000001c0c0", "c70005", "c8000105aa", "c900000001057f", "d4ff41",
          "e0", "ff", "8f" + "00c0" * 15, "9f" + "00" * 15]:
    attempt(h[:16], lambda: dec(bytes.fromhex(h)))

print(dec(bytes.fromhex("93010203")), dec(bytes.fromhex("93010203"), use_list=False),
      dec(bytes.fromhex("9291019102"), use_list=False), dec(bytes.fromhex("81a17891c3"), use_list=False))

# Hooks: functions and bound methods only.
print(dec(enc(ExtType(7, b"hi")), ext_hook=lambda code, data: (code, data)))
print(dec(enc({1}, default=lambda o: sorted(o))), dec(enc(2**70, default=hex)))
attempt("a type as default", lambda: enc(2**70, default=str))


class Holder:
    def as_list(self, o):
        return [len(o)]

    def __call__(self, o):
        return 0


h = Holder()
print(dec(enc(set(), default=h.as_list)))


def make_closure():
    n = 3

    def f(o):
        return n
    return f


attempt("closure default", lambda: enc({1}, default=make_closure()))
attempt("callable instance", lambda: enc({1}, default=h))
attempt("closure ext_hook", lambda: dec(b"\xd4\x01a", ext_hook=make_closure()))
attempt("no default", lambda: enc(2**70))
attempt("no default for a set", lambda: enc([1, {2}]))
attempt("default result unpackable", lambda: enc({1}, default=lambda o: o))
attempt("ext data not a buffer", lambda: enc(ExtType(1, 5)))

e = ExtType(5, b"abc")
print(e, e.code, e.data, ExtType(code=1, data=[1]).data)
e.code = 9
e.data = b"new"
print(e, dec(enc(e)))
attempt("code 128", lambda: ExtType(128, b""))
attempt("code -1", lambda: ExtType(-1, b""))
attempt("set code 200", lambda: setattr(e, "code", 200))
attempt("set code -1", lambda: setattr(e, "code", -1))
attempt("set code str", lambda: setattr(e, "code", "x"))
attempt("delete data", lambda: delattr(e, "data"))
print(e.code)

# Consecutive values on one stream, and a text stream.
s = io.BytesIO()
for v in [1, "two", [3]]:
    msgpack.pack(v, s)
s.seek(0)
print(msgpack.unpack(s), msgpack.unpack(s), msgpack.unpack(s))
attempt("at the end", lambda: msgpack.unpack(s))
attempt("not a stream", lambda: msgpack.pack(1, 5))
attempt("unpack not a stream", lambda: msgpack.unpack(b"\x01"))
