# struct formats whose bytes are the same here and in CPython: every code in standard order,
# native alignment, counts, strings and pads, and the buffers and offsets of the _into/_from forms.
import struct

CASES = [
    ("<b", (-128,)), ("<B", (255,)), (">h", (-32768,)), (">H", (65535,)), ("<i", (-2**31,)),
    ("<I", (2**32 - 1,)), ("<l", (2**31 - 1,)), (">L", (2**31,)), ("<q", (-2**63,)),
    (">Q", (2**64 - 1,)), ("<e", (1.5,)), (">e", (-0.25,)), ("<f", (3.25,)), (">d", (0.5,)),
    ("!i", (1,)), ("=h", (513,)), (">3B", (1, 2, 3)), ("<2h2B", (-1, 2, 3, 4)),
    ("bi", (1, 2)), ("bh", (1, 2)), ("bq", (1, -2)), ("bd", (1, 0.5)), ("hxi", (7, 8)),
    ("<bi", (1, 2)), ("3s", (b"abcdef",)), ("5s", (b"ab",)), ("<3sH", (b"xyz", 9)),
    ("0s", (b"ignored",)), ("<x3x", ()), ("", ()), ("2s3s", (b"ab", bytearray(b"cde"))),
]
for fmt, values in CASES:
    data = struct.pack(fmt, *values)
    print(fmt, struct.calcsize(fmt), data, struct.unpack(fmt, data))

print(struct.unpack_from("<H", b"\x00\x01\x02", offset=1), struct.unpack_from("<H", b"\x00\x01\x02", -2))
print(struct.unpack_from("<B", b"\x05\x06", 1), struct.unpack_from("<B", b"\x09"))
print(struct.unpack("<2H", memoryview(b"\x01\x00\x02\x00")), struct.unpack(">I", bytearray(b"\x00\x00\x01\x00")))
buf = bytearray(10)
struct.pack_into("<hI", buf, 2, -2, 0x01020304)
struct.pack_into(">H", buf, -2, 0xABCD)
print(buf)
print(struct.unpack("<e", struct.pack("<e", 1.5)), struct.unpack("<e", struct.pack("<e", 65504.0)))
print(struct.unpack("<q", struct.pack("<q", 2**40 + 5)), struct.unpack(">Q", b"\xff" * 8))
