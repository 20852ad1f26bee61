# hashlib.new("sha1") and hashlib.new("sha256") against CPython's hashlib: padding boundaries,
# a million bytes, data fed whole, at construction and in pieces of several sizes, and digests
# taken in the middle of a running hash.


def pseudo_random(n, seed):
    out = bytearray(n)
    x = seed
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = x >> 23
    return bytes(out)


INPUTS = [
    b"",
    b"abc",
    b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
    b"x" * 55,
    b"x" * 56,
    b"x" * 63,
    b"x" * 64,
    b"x" * 65,
    b"y" * 119,
    pseudo_random(1000, 7),
    pseudo_random(4099, 11),
]

import hashlib

for name in ("sha1", "sha256"):
    print(name, hashlib.new(name).digest_size)
    for data in INPUTS:
        whole = hashlib.new(name, data).digest()
        fed = hashlib.new(name)
        fed.update(data)
        results = [fed.digest()]
        for size in (1, 7, 64, 1000):
            h = hashlib.new(name)
            for i in range(0, len(data), size):
                h.update(data[i:i + size])
            results.append(h.digest())
        print(len(data), whole.hex(), all(r == whole for r in results))

    # digest() leaves the hash running: update continues it, and a second digest repeats.
    h = hashlib.new(name, b"first part, ")
    early = h.digest()
    print(early == h.digest(), early == hashlib.new(name, b"first part, ").digest())
    h.update(b"second part")
    print(h.digest() == hashlib.new(name, b"first part, second part").digest())

    # Buffers of every kind.
    print(hashlib.new(name, bytearray(b"abc")).digest() == hashlib.new(name, memoryview(b"xabcx")[1:4]).digest())

million = hashlib.new("sha256")
chunk = b"a" * 1000
for _ in range(1000):
    million.update(chunk)
print(million.digest().hex())
print(hashlib.new("sha1", b"a" * 1000000).digest().hex())
