# Byte buffers and typed arrays in loops: item reads and stores, appends, slices,
# memoryview windows, and the lazy iterators over them.
from array import array


def checksum(buf):
    s = 0
    for b in buf:
        s = (s * 31 + b) & 0xFFFF
    return s


def work(rounds):
    total = 0
    for r in range(rounds):
        buf = bytearray(512)
        for i in range(512):
            buf[i] = (i * 7 + r) & 0xFF
        samples = array("h")
        for i in range(256):
            samples.append(buf[i] - buf[511 - i])
        view = memoryview(buf)
        for start in range(0, 512, 64):
            total += checksum(view[start:start + 64])
        for i, v in enumerate(samples):
            if v > 0:
                total += i
        for a, b in zip(buf, reversed(buf)):
            total ^= a + b
        total += sum(map(abs, samples)) & 0xFF
        buf[0:16] = bytes(16)
        total += len(buf) + buf.count(b"\x00")
        total &= 0xFFFFFF
    return total


result = work(6000)
print(result)
assert result == 667175, result
