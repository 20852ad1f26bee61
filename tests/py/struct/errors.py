# struct's errors: bad codes, buffer sizes and offsets, value counts and ranges.
import struct


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


attempt("unknown code", lambda: struct.calcsize("<z"))
attempt("count without a code", lambda: struct.calcsize("3"))
attempt("huge count", lambda: struct.calcsize("99999999999s"))
attempt("huge size", lambda: struct.calcsize("<2000000000q"))
attempt("range B", lambda: struct.pack("B", 256))
attempt("range b", lambda: struct.pack("<b", -129))
attempt("range H", lambda: struct.pack(">H", -1))
attempt("range Q big", lambda: struct.pack("<Q", 2**64))
attempt("too few values", lambda: struct.pack("2b", 1))
attempt("too many values", lambda: struct.pack("b", 1, 2))
attempt("too few for s", lambda: struct.pack("<H3s", 1))
attempt("non-number", lambda: struct.pack("<i", "x"))
attempt("non-number float", lambda: struct.pack("<f", "x"))
attempt("s needs a buffer", lambda: struct.pack("3s", 5))
attempt("unpack size", lambda: struct.unpack("<H", b"\x01"))
attempt("unpack longer", lambda: struct.unpack("<H", b"\x01\x02\x03"))
attempt("unpack_from short", lambda: struct.unpack_from("<H", b"\x00", offset=-1))
attempt("unpack_from before start", lambda: struct.unpack_from("<H", b"\x00\x01", offset=-3))
attempt("unpack_from past end", lambda: struct.unpack_from("<B", b"\x00", offset=5))
attempt("huge unpack on a short buffer", lambda: struct.unpack_from("1000000000B", b"abc"))
attempt("pack_into short", lambda: struct.pack_into("<I", bytearray(3), 0, 1))
attempt("pack_into past end", lambda: struct.pack_into("<B", bytearray(3), 4, 1))
attempt("pack_into before start", lambda: struct.pack_into("<B", bytearray(3), -4, 1))
attempt("pack_into read-only", lambda: struct.pack_into("<B", b"abc", 0, 1))
b = bytearray(b"\xee" * 4)
attempt("values before the count check stay", lambda: struct.pack_into("<BB", b, 0, 1))
print(b)
print(struct.unpack_from(format="<B", buffer=b"\x05\x06", offset=1), struct.unpack_from(buffer=b"\x07", format="B"))
attempt("unpack_from without buffer", lambda: struct.unpack_from("<B"))
