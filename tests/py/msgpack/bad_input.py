# Truncated, corrupted and hostile MessagePack input: clean exceptions, no allocation of what a
# length field claims before the bytes are there, bounded recursion.
import io
import msgpack


def dec(data):
    return msgpack.unpack(io.BytesIO(data))


def outcome(data):
    try:
        return repr(dec(data))[:20]
    except Exception as e:
        return type(e).__name__ + (" " + str(e) if str(e) else "")


s = io.BytesIO()
msgpack.pack({"key": [1, -300, 70000, 1.5, "text" * 10, b"\x00" * 300, msgpack.ExtType(3, b"ext")]}, s)
whole = s.getvalue()
print(len(whole), outcome(whole))
seen = {}
for n in range(len(whole)):
    o = outcome(whole[:n])
    seen[o] = seen.get(o, 0) + 1
print(sorted(seen.items()))

# Length and count fields far beyond the data that follows.
for h in ["dbffffffff616263", "c6ffffffff" + "00" * 300, "c9ffffffff01", "ddffffffff" + "01" * 10,
          "dfffffffff01", "dc0100", "c5ffff" + "00" * 1000, "da0010616263"]:
    print(h[:12], outcome(bytes.fromhex(h)))

# A string that is not UTF-8, unhashable and nested keys, the reserved byte.
for h in ["a2fffe", "d902c328", "819101c0", "81800101", "c1", "91c1", ""]:
    print(repr(h), outcome(bytes.fromhex(h)))

# Nesting deeper than the C stack allows ends in the recursion error.
print(outcome(b"\x91" * 200 + b"\x01")[:12])
print(outcome(b"\x91" * 200000 + b"\x01"))
print(outcome(b"\x81\x01" * 200000 + b"\x01"))
loop = []
loop.append(loop)
try:
    msgpack.pack(loop, io.BytesIO())
except RuntimeError as e:
    print("pack", type(e).__name__, e)

closed = io.BytesIO(b"\x01")
closed.close()
try:
    msgpack.unpack(closed)
except Exception as e:
    print("closed", type(e).__name__, e)
