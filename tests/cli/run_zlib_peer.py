#!/usr/bin/env python3
"""zlib.decompress under korrin against CPython's zlib as the peer.

1. Streams CPython's zlib makes from several kinds of data: every level, every window size
   of the three wrappers, every strategy, small and large memory levels, flushes in the
   middle (empty stored blocks) and a stream of several megabytes. Each must decompress to
   the original bytes (compared by length and SHA-256, computed by korrin's hashlib).
2. An output too large to grow by copying in a small heap region (it is measured first and
   decompressed into a block of its size), and one too large for the region at all, which
   must end in MemoryError.
3. Mutated streams (bit flips, inserted and deleted bytes, cuts; a fixed seed and a bounded
   count): korrin must agree with CPython. Raw DEFLATE has no check value, so a mutant often
   still decodes: korrin must then give the same bytes, and fail where CPython fails. With a
   wrapper, korrin must give CPython's bytes where CPython succeeds, and ValueError with
   one of its codes otherwise.

Streams go to korrin as literals in generated programs, a batch per run. Prints a line per
failure and "N passed, N failed"; exits non-zero on any failure.
"""
import argparse
import hashlib
import os
import random
import subprocess
import sys
import tempfile
import zlib

from run_korrin_cli import Checker  # one line per failure, then the counts

TIMEOUT = 300


def sample_data():
    rng = random.Random(1950)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(1, 9))) for _ in range(300)]
    text = " ".join(rng.choice(words) for _ in range(6000)).encode()
    noise = bytes(rng.getrandbits(8) for _ in range(6000))
    runs = b"".join(bytes([rng.getrandbits(8)]) * rng.randint(1, 600) for _ in range(60))
    # A block repeated 32 KB later exercises the longest distances.
    far = bytes(rng.getrandbits(8) for _ in range(1000))
    far = far + bytes(rng.getrandbits(8) for _ in range(32768 - 1000)) + far
    return {
        "empty": b"",
        "one byte": b"\x00",
        "text": text,
        "noise": noise,
        "runs": runs,
        "far": far,
        "mixed": text[:8000] + noise[:3000] + runs + text[8000:12000],
    }


def big_data():
    rng = random.Random(7)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(400)]
    lines = []
    n = 0
    while n < 3_000_000:
        line = "%06d %s %s\n" % (rng.randrange(1000), rng.choice(words),
                                 " ".join(rng.choice(words[:40]) for _ in range(rng.randint(1, 6))))
        lines.append(line)
        n += len(line)
    return "".join(lines).encode()


def compress(data, level=-1, wbits=15, mem_level=8, strategy=zlib.Z_DEFAULT_STRATEGY, flush_at=None,
             flush_mode=zlib.Z_SYNC_FLUSH):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, mem_level, strategy)
    if flush_at is None:
        return c.compress(data) + c.flush()
    return c.compress(data[:flush_at]) + c.flush(flush_mode) + c.compress(data[flush_at:]) + c.flush()


def good_streams():
    """(label, stream, wbits for korrin, original)"""
    cases = []
    datas = sample_data()
    for name in ("text", "mixed"):
        data = datas[name]
        for level in range(-1, 10):
            for wbits in (15, 31, -15):
                cases.append(("%s level %d wbits %d" % (name, level, wbits), compress(data, level, wbits), wbits, data))
    for name, data in datas.items():
        for wbits in list(range(9, 16)) + list(range(25, 32)) + list(range(-15, -8)):
            cases.append(("%s window wbits %d" % (name, wbits), compress(data, 6, wbits), wbits, data))
        for strategy in (zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED):
            for wbits in (15, 31, -15):
                cases.append(("%s strategy %d wbits %d" % (name, strategy, wbits),
                              compress(data, 9, wbits, strategy=strategy), wbits, data))
        for mem_level in (1, 9):
            cases.append(("%s memLevel %d" % (name, mem_level), compress(data, 9, 15, mem_level), 15, data))
        if len(data) > 100:
            for mode in (zlib.Z_SYNC_FLUSH, zlib.Z_FULL_FLUSH):
                cases.append(("%s flushed %d" % (name, mode),
                              compress(data, 6, -15, flush_at=len(data) // 3, flush_mode=mode), -15, data))
    # CPython's one-call forms, and the default wbits here (0) reading a zlib stream.
    text = datas["text"]
    cases.append(("zlib.compress", zlib.compress(text), 0, text))
    cases.append(("zlib.compress level 0 (stored)", zlib.compress(text * 12, 0), 0, text * 12))
    return cases


def run_korrin(korrin, source, tmp, options=(), env=None):
    path = os.path.join(tmp, "batch.py")
    with open(path, "w") as f:
        f.write(source)
    p = subprocess.run([korrin] + list(options) + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=TIMEOUT, env=env)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


PROGRAM_HEAD = """import zlib, hashlib
def report(stream, wbits):
    try:
        out = zlib.decompress(stream, wbits)
        print(len(out), hashlib.new("sha256", out).digest().hex())
    except ValueError as e:
        print("error", e.args[0])
"""


def result_of(data):
    return "%d %s" % (len(data), hashlib.sha256(data).hexdigest())


def run_batches(c, korrin, tmp, cases, expect, batch_bytes=400_000):
    """cases: (label, stream, wbits, extra); expect(case, korrin_line) -> (ok, detail)."""
    batch = []
    size = 0

    def flush():
        if not batch:
            return
        src = PROGRAM_HEAD + "".join("report(%r, %d)\n" % (case[1], case[2]) for case in batch)
        rc, out, err = run_korrin(korrin, src, tmp)
        lines = out.splitlines()
        if rc != 0 or len(lines) != len(batch) or "Sanitizer" in err or "runtime error:" in err:
            c.check("batch of %d from %s" % (len(batch), batch[0][0]), False,
                    "status %r, %d lines, stderr %r" % (rc, len(lines), err[-600:]))
        for case, line in zip(batch, lines):
            ok, detail = expect(case, line)
            c.check(case[0], ok, detail)
        batch.clear()

    for case in cases:
        batch.append(case)
        size += len(case[1]) * 4 + 100
        if size > batch_bytes:
            flush()
            size = 0
    flush()


def expect_original(case, line):
    want = result_of(case[3])
    return line == want, "got %r, want %r" % (line, want)


def low_memory(c, korrin, tmp):
    data = bytes(range(256)) * 1200 + b"x" * 100000  # 407 KB from a stream of under 2 KB
    src = PROGRAM_HEAD + "report(%r, 0)\n" % zlib.compress(data, 9)
    # With a collection before every allocation, too: the output block must stay reachable
    # while it is measured and replaced.
    stress = dict(os.environ, FERNWICK_GC_STRESS="1")
    for region, want in (("600k", result_of(data)), ("400k", "MemoryError")):
        rc, out, err = run_korrin(korrin, src, tmp, ["--region", region], env=stress)
        got = out.strip() if rc == 0 else ("MemoryError" if "MemoryError" in err else "status %r" % rc)
        c.check("407 KB output in a %s region" % region, got == want and "Sanitizer" not in err,
                "got %r, want %r, stderr %r" % (got, want, err[-300:]))


def mutate(rng, stream):
    s = bytearray(stream)
    kind = rng.randrange(4)
    if kind <= 1 and s:
        for _ in range(rng.randint(1, 3)):
            s[rng.randrange(len(s))] ^= 1 << rng.randrange(8)
    elif kind == 2:
        s.insert(rng.randrange(len(s) + 1), rng.getrandbits(8))
    elif s:
        if rng.randrange(2):
            del s[rng.randrange(len(s))]
        else:
            del s[rng.randrange(len(s)):]
    return bytes(s)


def mutants():
    rng = random.Random(20240601)
    datas = sample_data()
    originals = []
    for name in ("text", "runs", "mixed"):
        data = datas[name][:3000]
        for wbits in (-15, 15, 31):
            for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED):
                originals.append((name, wbits, compress(data, 6, wbits, strategy=strategy)))
    cases = []
    for i in range(900):
        name, wbits, stream = originals[i % len(originals)]
        m = mutate(rng, stream)
        try:
            peer = ("ok", zlib.decompress(m, wbits))
        except zlib.error as e:
            peer = ("error", str(e))
        cases.append(("mutant %d of %s wbits %d" % (i, name, wbits), m, wbits, peer))
    return cases


def expect_peer(case, line):
    label, stream, wbits, (verdict, value) = case
    if verdict == "ok":
        want = result_of(value)
        return line == want, "CPython decompressed it: got %r, want %r" % (line, want)
    ok = line.startswith("error ") and line.split()[1] in ("-3", "-4", "-5")
    return ok, "CPython: %s; korrin: %r" % (value, line)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korrin", required=True)
    args = ap.parse_args()
    korrin = os.path.abspath(args.korrin)
    c = Checker()
    with tempfile.TemporaryDirectory() as tmp:
        run_batches(c, korrin, tmp, good_streams(), expect_original)
        big = big_data()
        run_batches(c, korrin, tmp, [("3 MB text", zlib.compress(big, 9), 0, big)], expect_original)
        low_memory(c, korrin, tmp)
        run_batches(c, korrin, tmp, mutants(), expect_peer)
    print("%d passed, %d failed" % (c.passed, c.failed))
    sys.exit(1 if c.failed else 0)


if __name__ == "__main__":
    main()
