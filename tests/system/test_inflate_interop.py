#!/usr/bin/python3
"""korrin's zlib.decompress against streams made by Debian's zlib: every level, strategy and
wrapper, flushes that cut blocks anywhere, alphabets skewed enough for 15-bit codes, runs and
short periods (overlapping back-references), matches of 258 bytes at distances up to 32768,
and streams cut or corrupted near their end. The output must match byte for byte; a cut stream
must fail; a corrupted one must fail or give what zlib gives.
"""
import argparse
import hashlib
import os
import random
import subprocess
import sys
import tempfile
import zlib

# Decompresses each file named on stdin, one line each: the SHA-256 of the output, or the
# exception's type when it fails.
KORRIN_SCRIPT = r"""
import hashlib
import zlib
import sys
while True:
    line = sys.stdin.readline()
    if not line:
        break
    path, wbits = line.split()
    with open(path, 'rb') as f:
        data = f.read()
    try:
        out = zlib.decompress(data, int(wbits))
        print(hashlib.new('sha256', out).digest().hex())
    except Exception as e:
        print(type(e).__name__)
"""


def skewed(rng, n):
    # Byte frequencies falling geometrically: the rarest symbols get the longest codes.
    weights = [0.72 ** (i / 6) for i in range(256)]
    return bytes(rng.choices(range(256), weights, k=n))


def periodic(rng, n):
    out = bytearray()
    while len(out) < n:
        period = rng.choice([1, 2, 3, 7, 8, 9, 15, 16, 17])
        unit = bytes(rng.randrange(256) for _ in range(period))
        out += unit * rng.randrange(1, 700)
        out += bytes(rng.randrange(256) for _ in range(rng.randrange(0, 5)))
    return bytes(out[:n])


def far_repeats(rng, n):
    # A random block repeated at exactly the window's reach, with small edits, then text.
    block = rng.randbytes(32768)
    out = bytearray(block)
    while len(out) < n:
        piece = bytearray(block)
        for _ in range(50):
            piece[rng.randrange(len(piece))] = rng.randrange(256)
        out += piece
    return bytes(out[:n])


def words(rng, n):
    vocab = [rng.randbytes(rng.randrange(2, 9)).hex().encode() for _ in range(300)]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(vocab) + rng.choice([b" ", b"\n", b", "])
    return bytes(out[:n])


def compress(data, level, strategy, wbits, rng):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 9, strategy)
    out = bytearray()
    pos = 0
    # Flushes at random places end blocks (and add empty stored blocks) mid-data.
    while pos < len(data):
        step = rng.randrange(1, len(data) // 3 + 2)
        out += c.compress(data[pos:pos + step])
        pos += step
        if rng.random() < 0.5:
            out += c.flush(rng.choice([zlib.Z_SYNC_FLUSH, zlib.Z_FULL_FLUSH, zlib.Z_PARTIAL_FLUSH]))
    out += c.flush()
    return bytes(out)


def cases():
    rng = random.Random(1951)
    makers = [skewed, periodic, far_repeats, words]
    strategies = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]
    for maker in makers:
        for strategy in strategies:
            level = rng.choice([1, 6, 9])
            wbits = rng.choice([15, -15, 31])
            n = rng.choice([0, 1, 300, 20000, 70000])
            data = maker(rng, n)
            yield "%s strategy %d level %d" % (maker.__name__, strategy, level), data, compress(
                data, level, strategy, wbits, rng), wbits


def zlib_verdict(stream, wbits):
    try:
        return hashlib.sha256(zlib.decompress(stream, wbits)).hexdigest()
    except zlib.error:
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fernwick", required=True)
    ap.add_argument("--korrin")
    args = ap.parse_args()
    korrin = args.korrin or os.path.join(os.path.dirname(args.fernwick), "korrin")

    rng = random.Random(1950)
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "run.py")
        with open(script, "w") as f:
            f.write(KORRIN_SCRIPT)
        jobs = []  # (what, path, wbits, the expected digest, or None where it must fail)
        for i, (name, data, stream, wbits) in enumerate(cases()):
            path = os.path.join(tmp, "s%d" % i)
            with open(path, "wb") as f:
                f.write(stream)
            jobs.append((name, path, wbits, hashlib.sha256(data).hexdigest()))
            # Cut near the end: inside the last symbols, the end code or the check value.
            for cut in sorted({1, 2, 3, 5, 9, 17, 33} & set(range(1, len(stream)))):
                cpath = "%s.cut%d" % (path, cut)
                with open(cpath, "wb") as f:
                    f.write(stream[:-cut])
                jobs.append(("%s cut by %d" % (name, cut), cpath, wbits, None))
            # Bit flips anywhere, judged against zlib's own verdict.
            for k in range(4):
                bad = bytearray(stream)
                if not bad:
                    break
                bad[rng.randrange(len(bad))] ^= 1 << rng.randrange(8)
                bpath = "%s.bad%d" % (path, k)
                with open(bpath, "wb") as f:
                    f.write(bad)
                jobs.append(("%s flipped %d" % (name, k), bpath, wbits, zlib_verdict(bytes(bad), wbits)))

        lines = "".join("%s %d\n" % (path, wbits) for _, path, wbits, _ in jobs)
        proc = subprocess.run([korrin, script], input=lines.encode(), capture_output=True, timeout=120)
        results = proc.stdout.decode().split()
        if proc.returncode != 0 or len(results) != len(jobs):
            print("korrin failed (%d):\n%s" % (proc.returncode, proc.stderr.decode()[-2000:]))
            return 1
        failures = 0
        for (what, _, _, expect), got in zip(jobs, results):
            if got != (expect or "ValueError"):
                failures += 1
                print("FAIL %s: got %s, expected %s" % (what, got, expect or "ValueError"))
        print("%d streams, %d failures" % (len(jobs), failures))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
