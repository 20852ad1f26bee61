# zlib.decompress on bad data: ValueError carrying the decompressor's code (-3 malformed or
# truncated, -4 wrong check value, -5 preset dictionary needed), and argument errors.
# CPython raises zlib.error with a message instead, hence the .exp file.
import zlib

Z = b"x\x9c\xcd\xcb\xc1\t\x00 \x0c\x03\xc0U\xf2s.\xb1\x01}H$-\xb8\xbekx\xff\xa3-'\xba\t\xf3\xc8\xc5\xc0]5Q\x93\x08\x0e\xedcf\xca-1\x14\x04\xff\x0b\x0fr\xbcI\x89"
G = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcd\xcb\xc1\t\x00 \x0c\x03\xc0U\xf2s.\xb1\x01}H$-\xb8\xbekx\xff\xa3-'\xba\t\xf3\xc8\xc5\xc0]5Q\x93\x08\x0e\xedcf\xca-1\x14\x04\xff\x0b\x0f\xc3\x9d\x89\xc1\xc4\x00\x00\x00"
R = b"\xcd\xcb\xc1\t\x00 \x0c\x03\xc0U\xf2s.\xb1\x01}H$-\xb8\xbekx\xff\xa3-'\xba\t\xf3\xc8\xc5\xc0]5Q\x93\x08\x0e\xedcf\xca-1\x14\x04\xff\x0b\x0f"
D = b"x\xbb\x16\xc0\x047\xcd\xcb\xc1\t\x00 \x0c\x03\xc0U\xf2s.\xb1\x01}H$-\xb8\xbekx\xff\xa3-'\xba\t\xf3\xc8\xc5\xc0]5Q\x93\x08\x0e\xedcf\xca-1\x14\xc4\x87\xe1\x01r\xbcI\x89"

def flip(b, i):
    b = bytearray(b)
    b[i] ^= 0x10
    return bytes(b)

CASES = [
    ('zlib Adler-32 changed', flip(Z, len(Z) - 1), 0),
    ('gzip CRC changed', flip(G, len(G) - 6), 31),
    ('gzip length changed', flip(G, len(G) - 2), 31),
    ('zlib data changed', flip(Z, 5), 0),
    ('zlib truncated', Z[:len(Z) // 2], 0),
    ('zlib without its check value', Z[:-4], 0),
    ('gzip truncated in the header', G[:6], 31),
    ('zlib read as gzip', Z, 31),
    ('gzip read as zlib', G, 0),
    ('raw read as zlib', R, 15),
    ('preset dictionary', D, 0),
    ('empty zlib input', b'', 0),
    ('empty raw input', b'', -15),
]
for name, data, wbits in CASES:
    try:
        zlib.decompress(data, wbits)
        print(name, 'decompressed')
    except ValueError as e:
        print(name, e.args)

for bad in (lambda: zlib.decompress(42), lambda: zlib.decompress('text'), lambda: zlib.decompress(Z, 'x'),
            lambda: zlib.decompress(), lambda: zlib.decompress(Z, 0, 1), lambda: zlib.decompress(Z, bufsize=1)):
    try:
        bad()
    except (TypeError, ValueError) as e:
        print(type(e).__name__)
