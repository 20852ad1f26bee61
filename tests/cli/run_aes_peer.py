#!/usr/bin/python3
"""aesio.AES under korrin against python3-cryptography (Debian's, hence /usr/bin/python3).

Random keys of every size, IVs and data (a fixed seed, so a failure repeats) for ECB, CBC and
CTR: korrin encrypts in one call and in several calls, and decrypts what it encrypted; the
peer computes the expected bytes. CBC and CTR continue across calls; a CTR call ending inside
a block starts the next call at the following counter value, which the peer reproduces by
starting each call afresh at the counter korrin must have reached.

Prints a line per failure and "N passed, N failed"; exits non-zero on any failure.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

TIMEOUT = 120
MODE_NUMBER = {"ECB": 1, "CBC": 2, "CTR": 6}


def peer(mode, key, iv, pieces):
    """The peer's output for each piece, chaining as aesio does."""
    out = []
    if mode == "ECB":
        enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
        return [enc.update(p) for p in pieces]
    if mode == "CBC":
        enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
        return [enc.update(p) for p in pieces]
    counter = int.from_bytes(iv, "big")
    for p in pieces:
        enc = Cipher(algorithms.AES(key), modes.CTR(counter.to_bytes(16, "big"))).encryptor()
        out.append(enc.update(p))
        counter = (counter + (len(p) + 15) // 16) % (1 << 128)
    return out


def make_cases(rng):
    cases = []
    for mode in ("ECB", "CBC", "CTR"):
        for key_len in (16, 24, 32):
            for _ in range(12):
                key = rng.randbytes(key_len)
                iv = rng.randbytes(16)
                if mode == "ECB":
                    pieces = [rng.randbytes(16) for _ in range(rng.randint(1, 4))]
                elif mode == "CBC":
                    pieces = [rng.randbytes(16 * rng.randint(0, 8)) for _ in range(rng.randint(1, 3))]
                else:
                    pieces = [rng.randbytes(rng.randint(0, 70)) for _ in range(rng.randint(1, 4))]
                cases.append((mode, key, iv, pieces))
    # Counters about to wrap round 2^128.
    for key_len in (16, 32):
        cases.append(("CTR", rng.randbytes(key_len), b"\xff" * 15 + b"\xfe", [rng.randbytes(50), rng.randbytes(20)]))
    return cases


PROGRAM_HEAD = """import aesio
def run(mode, key, iv, pieces):
    kwargs = {} if mode == 1 else {"IV": iv}
    enc = aesio.AES(key, mode, **kwargs)
    dec = aesio.AES(key, mode, **kwargs)
    out = []
    back = []
    for p in pieces:
        c = bytearray(len(p))
        enc.encrypt_into(p, c)
        d = bytearray(len(p))
        dec.decrypt_into(c, d)
        out.append(bytes(c).hex())
        back.append(bytes(d) == p)
    print(" ".join(out) or "-", all(back))
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korrin", required=True)
    args = ap.parse_args()
    rng = random.Random(38)
    cases = make_cases(rng)
    src = PROGRAM_HEAD + "".join(
        "run(%d, %r, %r, %r)\n" % (MODE_NUMBER[mode], key, iv, pieces) for mode, key, iv, pieces in cases)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "aes_cases.py")
        with open(path, "w") as f:
            f.write(src)
        p = subprocess.run([os.path.abspath(args.korrin), path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT)
    lines = p.stdout.decode().splitlines()
    passed = failed = 0
    if p.returncode != 0 or len(lines) != len(cases):
        print("FAIL korrin: status %r, %d lines for %d cases, stderr %r" %
              (p.returncode, len(lines), len(cases), p.stderr.decode()[-600:]))
        failed += 1
    for (mode, key, iv, pieces), line in zip(cases, lines):
        want = " ".join(c.hex() for c in peer(mode, key, iv, pieces)) or "-"
        if line == want + " True":
            passed += 1
        else:
            failed += 1
            print("FAIL %s key %s iv %s pieces %s\n  korrin %s\n  peer   %s True" %
                  (mode, key.hex(), iv.hex(), [len(x) for x in pieces], line, want))
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
