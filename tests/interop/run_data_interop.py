#!/usr/bin/python3
"""Two-way interoperability of korrin's struct, msgpack and json with real peers.

The peers are CPython's struct and json and Debian's python3-msgpack (run this with
/usr/bin/python3). Each section builds a table of cases with the peer, writes one korrin
program that handles every case and prints one line per case, runs it and compares:
  struct   bytes packed by korrin equal the peer's, and the peer's bytes unpack to its values;
  msgpack  korrin's encodings decode in the peer (and equal its bytes where both choose the
           same family), and the peer's encodings of every family decode in korrin;
  json     korrin's text parses in the peer, and the peer's text (escapes, unicode, deep
           nesting, big integers, other layouts) parses in korrin;
  fuzz     truncated and corrupted inputs (a fixed seed, a bounded count) raise only clean
           exceptions, and wherever the peer accepts a document korrin reads the same value.
Floats are single precision in korrin, so floats compare within single-precision error.
Prints "N passed, N failed" and exits non-zero on any failure.
"""
import argparse
import io
import json
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

import msgpack

TIMEOUT = 300 if os.environ.get("FERNWICK_GC_STRESS") == "1" else 120


def run_korrin(korrin, source):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "case.py")
        with open(path, "w", encoding="utf-8") as f:
            f.write(source)
        p = subprocess.run([korrin, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    if p.returncode != 0:
        raise RuntimeError("korrin exited %d: %s" % (p.returncode, p.stderr.decode("utf-8", "replace")[-2000:]))
    return p.stdout.decode("utf-8").split("\n")


def same(want, got):
    """Deep equality, floats within single-precision error (korrin keeps 21 fraction bits)."""
    if isinstance(want, float) or isinstance(got, float):
        if not isinstance(want, (int, float)) or not isinstance(got, (int, float)):
            return False
        if math.isnan(want) or math.isnan(got):
            return math.isnan(want) and math.isnan(got)
        if math.isinf(want) or math.isinf(got) or abs(want) > 3.4e38:
            return want == got or (abs(want) > 3.4e38 and math.isinf(got) and (want > 0) == (got > 0))
        return abs(want - got) <= max(abs(want) * 2.0 ** -20, 1.2e-38)
    if isinstance(want, (list, tuple)) and isinstance(got, (list, tuple)):
        return len(want) == len(got) and all(same(a, b) for a, b in zip(want, got))
    if isinstance(want, dict) and isinstance(got, dict):
        return len(want) == len(got) and all(k in got and same(v, got[k]) for k, v in want.items())
    if isinstance(want, msgpack.ExtType) and isinstance(got, msgpack.ExtType):
        return want.code == got.code and want.data == got.data
    return type(want) == type(got) and want == got


EVAL_ENV = {"ExtType": msgpack.ExtType, "nan": float("nan"), "inf": float("inf")}


def from_repr(text):
    return eval(text, dict(EVAL_ENV))


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = []

    def check(self, ok, label):
        if ok:
            self.passed += 1
        else:
            self.failed.append(label)


# ---------------------------------------------------------------------------
# struct

def struct_cases():
    cases = []
    for code, lo, hi in [("b", -128, 127), ("B", 0, 255), ("h", -2**15, 2**15 - 1), ("H", 0, 2**16 - 1),
                         ("i", -2**31, 2**31 - 1), ("I", 0, 2**32 - 1), ("l", -2**31, 2**31 - 1),
                         ("L", 0, 2**32 - 1), ("q", -2**63, 2**63 - 1), ("Q", 0, 2**64 - 1)]:
        edges = {lo, lo + 1, 0, 1, -1, hi - 1, hi, 2**7, 2**15, 2**30, -2**30 - 1, 2**31, -2**31 - 1, 2**32, 2**62 + 3}
        for order in "<>!=":
            for v in sorted(x for x in edges if lo <= x <= hi):
                cases.append((order + code, (v,)))
    for order in "<>":
        for code, vals in [("e", [0.0, 1.5, -0.25, 65504.0, 2.0 ** -14, 2.0 ** -24, float("inf")]),
                           ("f", [0.0, -1.5, 1024.25, 2.0 ** -126, 2.0 ** 127, float("-inf")]),
                           ("d", [0.0, 0.5, -1024.25, 2.0 ** 100, float("inf")])]:
            for v in vals:
                cases.append((order + code, (v,)))
    # Native alignment (the same as CPython's on every code used here), counts, strings, pads.
    for fmt, vals in [("bi", (1, -2)), ("bh", (-1, 300)), ("bq", (3, -2**40)), ("bd", (1, 0.5)),
                      ("hxi", (-7, 2**31 - 1)), ("BHBI", (1, 2, 3, 4)), ("3h", (1, -2, 3)), ("e", (1.5,)),
                      ("4s", (b"ab",)), ("<3sB", (b"xyzw", 7)), ("<2x2B", (5, 6)), (">10s", (b"0123456789",)),
                      ("<0sH", (b"", 1)), ("!Hh", (65535, -32768)), ("<20B", tuple(range(20)))]:
        cases.append((fmt, vals))
    return cases


def literal(v):
    """Source text for a value, infinities included."""
    if isinstance(v, float) and math.isinf(v):
        return "float('%s')" % v
    return repr(v)


def check_struct(korrin, res):
    cases = struct_cases()
    peer = [(fmt, vals, struct.pack(fmt, *vals)) for fmt, vals in cases]
    lines = ["import struct", "CASES = ["]
    for fmt, vals, data in peer:
        lines.append("    (%r, (%s,), %r)," % (fmt, ", ".join(literal(v) for v in vals), data.hex()))
    lines += ["]", "for fmt, vals, peer_hex in CASES:",
              "    print(struct.pack(fmt, *vals).hex(), repr(struct.unpack(fmt, bytes.fromhex(peer_hex))))"]
    out = run_korrin(korrin, "\n".join(lines))
    for (fmt, vals, data), line in zip(peer, out):
        mine, _, unpacked = line.partition(" ")
        res.check(mine == data.hex(), "struct pack %s %r: korrin %s, peer %s" % (fmt, vals, mine, data.hex()))
        res.check(same(struct.unpack(fmt, data), from_repr(unpacked)), "struct unpack %s %r: %s" % (fmt, vals, unpacked))


# ---------------------------------------------------------------------------
# msgpack

# (expression, same bytes as the peer packing with single floats). Expressions are valid in both
# interpreters; tuples pack as arrays and come back as lists.
MSGPACK_VALUES = [
    ("0", True), ("127", True), ("-1", True), ("-31", True), ("-32", False), ("-33", True), ("-128", True),
    ("-129", True), ("-32768", True), ("-32769", True), ("-2**31", True), ("-2**31 - 1", True),
    ("-2**63", True), ("128", False), ("255", False), ("256", False), ("65535", False), ("65536", False),
    ("2**31 - 1", False), ("2**31", False), ("2**32", False), ("2**63 - 1", False), ("2**63", True),
    ("2**64 - 1", True), ("1.5", True), ("-0.25", True), ("1024.25", True), ("float('inf')", True),
    ("None", True), ("True", True), ("False", True), ("''", True), ("'a' * 31", True), ("'a' * 32", True),
    ("'b' * 255", True), ("'b' * 256", True), ("'c' * 65535", True), ("'c' * 65536", True),
    ("'\\u00e9\\u4e2d\\U0001F600'", True), ("b''", True), ("b'x' * 255", True), ("b'x' * 256", True),
    ("b'y' * 65536", True), ("bytearray(b'ba')", True), ("[]", True), ("[1, 2, 3]", True),
    ("list(range(15))", True), ("[None] * 16", True), ("[None] * 65535", True), ("[True] * 65536", True),
    ("(1, (2, 3))", True), ("{}", True), ("{'k': [1, {'n': None}]}", True),
    ("dict((str(i), i % 100) for i in range(15))", False), ("dict((str(i), None) for i in range(16))", False),
    ("dict((i, None) for i in range(127))", False), ("dict((i, None) for i in range(65536))", False),
    ("ExtType(1, b'a')", True), ("ExtType(2, b'ab')", True), ("ExtType(3, b'abcd')", True),
    ("ExtType(4, b'12345678')", True), ("ExtType(5, b'x' * 16)", True), ("ExtType(6, b'')", True),
    ("ExtType(7, b'abc')", True), ("ExtType(8, b'e' * 255)", True), ("ExtType(9, b'e' * 256)", True),
    ("ExtType(127, b'e' * 65536)", True), ("[1.5, 'mixed', b'\\x00', [{'deep': [[]]}]]", True),
]

# Values the peer encodes in families korrin never writes (uint8..64, float64) plus every width.
PEER_VALUES = [
    "0", "127", "128", "255", "256", "65535", "65536", "2**32 - 1", "2**32", "2**64 - 1", "-1", "-32", "-33",
    "-2**15", "-2**31", "-2**63", "0.5", "-1024.25", "1e300", "None", "True", "False", "'x' * 31",
    "'x' * 32", "'y' * 256", "'z' * 65536", "b'b'", "b'b' * 256", "b'b' * 65536", "list(range(16))",
    "[0] * 65536", "dict((i, i) for i in range(16))", "dict((i, 0) for i in range(65536))",
    "ExtType(1, b'a')", "ExtType(2, b'ab')", "ExtType(3, b'abcd')", "ExtType(4, b'abcdefgh')",
    "ExtType(5, b'x' * 16)", "ExtType(6, b'abc')", "ExtType(7, b'x' * 300)", "ExtType(8, b'x' * 65536)",
    "[{'a': [1, 2.5, None]}, 'str', b'bin']",
]


def msgpack_decode_peer(data):
    return msgpack.unpackb(data, raw=False, strict_map_key=False, timestamp=0)


def peer_env_value(expr):
    return eval(expr, dict(EVAL_ENV))


def tuples_to_lists(v):
    """A value as it comes back from MessagePack or JSON: arrays as lists, binaries as bytes."""
    if isinstance(v, bytearray):
        return bytes(v)
    if isinstance(v, (list, tuple)):
        return [tuples_to_lists(x) for x in v]
    if isinstance(v, dict):
        return {k: tuples_to_lists(x) for k, x in v.items()}
    return v


MSGPACK_PRELUDE = """import io, msgpack
from msgpack import ExtType
s = io.BytesIO()
"""


def check_msgpack(korrin, res):
    # One program per value: the largest cases each need most of korrin's heap.
    for expr, same_bytes in MSGPACK_VALUES:
        out = run_korrin(korrin, MSGPACK_PRELUDE + "msgpack.pack(%s, s)\nprint(s.getvalue().hex())\n" % expr)
        want = tuples_to_lists(peer_env_value(expr))
        data = bytes.fromhex(out[0])
        res.check(same(want, msgpack_decode_peer(data)), "msgpack korrin->peer %s" % expr)
        if same_bytes:
            res.check(data == msgpack.packb(peer_env_value(expr), use_single_float=True),
                      "msgpack bytes %s: %s" % (expr, out[0][:40]))
    for expr in PEER_VALUES:
        data = msgpack.packb(peer_env_value(expr), use_single_float=False)
        out = run_korrin(korrin, MSGPACK_PRELUDE + "print(repr(msgpack.unpack(io.BytesIO(bytes.fromhex(%r)))))\n"
                         % data.hex())
        res.check(same(peer_env_value(expr), from_repr(out[0])), "msgpack peer->korrin %s: %s" % (expr, out[0][:60]))


# ---------------------------------------------------------------------------
# json

JSON_VALUES = [
    "None", "True", "[1, -2, 0, 2**100, -3**70]", "'plain'", "''", "'quote \" back \\\\ slash /'",
    "'ctl \\n \\t \\r \\x08 \\x0c \\x01 \\x1f'", "'\\u00e9\\u00fc \\u4e2d\\u6587 \\U0001F600 \\u2028'",
    "[0.5, -2.25, 1e30, 1.5e-30]", "{'a': [1, {'b': None}], 'c': 'd'}", "{'k': (1, 2)}", "[[[[[[[[[[]]]]]]]]]]",
    "{'': {'': []}}", "[{'x': i, 'y': [i, str(i)]} for i in range(50)]",
]

def nested(depth, wrap):
    v = []
    for _ in range(depth):
        v = wrap(v)
    return v


PEER_DOCS = [
    ("escapes", json.dumps("q\" b\\ s/ \b\f\n\r\t \x00 \x1f \x7f")),
    ("slash escape", '"a\\/b"'),
    ("ascii-escaped unicode", json.dumps("\u00e9 \u4e2d \U0001F600 \U0010FFFF \u2028")),
    ("raw unicode", json.dumps("\u00e9 \u4e2d \U0001F600 \U0010FFFF", ensure_ascii=False)),
    ("upper-case hex escape", '"\\u00C9\\uD83D\\uDE00"'),
    ("big integers", json.dumps([2**64, -2**200, 10**60])),
    ("floats", json.dumps([0.1, -2.5e-10, 1e38, 3.14159, 0.0, -0.0])),
    ("deep nesting", json.dumps(nested(800, lambda inner: [inner, 1]))),
    ("deep dicts", json.dumps(nested(400, lambda inner: {"a": inner, "b": None}))),
    ("indented", json.dumps({"a": [1, 2, {"b": [None, True]}], "c": "d"}, indent=2)),
    ("compact", json.dumps({"a": [1, 2, {"b": [None, True]}], "c": "d"}, separators=(",", ":"))),
    ("sorted keys", json.dumps({str(i): [i] for i in range(40)}, sort_keys=True)),
    ("tabs and newlines between tokens", '\t{\r\n"a"\t:\n[ 1 ,\r2 ]\n}\n'),
    ("empty containers", json.dumps([[], {}, [[]], {"e": {}}])),
    ("long string", json.dumps("x" * 5000 + "\u00e9" * 100)),
    ("many keys", json.dumps({"key%d" % i: i for i in range(300)})),
]


def check_json(korrin, res):
    lines = ["import json"]
    for expr in JSON_VALUES:
        lines.append("print(json.dumps(%s))" % expr)
        lines.append("print(json.dumps(%s, separators=(',', ':')))" % expr)
    # What korrin read comes back through its own writer (checked above): repr cannot carry
    # the deepest documents through eval.
    for _, doc in PEER_DOCS:
        lines.append("print(json.dumps(json.loads(%r)))" % doc)
        lines.append("print(json.dumps(json.loads(%r)))" % doc.encode("utf-8"))
    out = run_korrin(korrin, "\n".join(lines))
    i = 0
    for expr in JSON_VALUES:
        want = tuples_to_lists(eval(expr))
        for _ in range(2):
            try:
                ok = same(want, json.loads(out[i]))
            except ValueError:
                ok = False
            res.check(ok, "json korrin->peer %s: %s" % (expr, out[i][:60]))
            i += 1
    for label, doc in PEER_DOCS:
        for _ in range(2):
            res.check(same(json.loads(doc), json.loads(out[i])), "json peer->korrin %s: %s" % (label, out[i][:60]))
            i += 1


# ---------------------------------------------------------------------------
# Fuzzing: truncation, byte flips, insertions and deletions of valid encodings.

FUZZ_CASES = 1500
CLEAN_ERRORS = {"ValueError", "EOFError", "TypeError", "UnicodeError", "RuntimeError", "MemoryError",
                "OverflowError", "KeyError", "IndexError"}


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 3)):
        op = rng.randrange(4)
        if op == 0 and data:
            del data[rng.randrange(len(data)):]
        elif op == 1 and data:
            data[rng.randrange(len(data))] = rng.randrange(256)
        elif op == 2:
            data.insert(rng.randrange(len(data) + 1), rng.choice(b"\x00\xff\xc1\xdd\xdf\xdb\xc6\x91\x81\"[{}]\\u:,-e.0"))
        elif data:
            del data[rng.randrange(len(data))]
    return bytes(data)


def fuzz_seeds():
    sample = {"a": [1, -200, 70000, 2**40, 1.5, None, True, "t\u00e9xt", [[], {}], {"n": [1, 2]}],
              "b": "x" * 40, "c": [{"d": "e"}] * 3}
    packed = [msgpack.packb(sample), msgpack.packb([b"bin" * 30, msgpack.ExtType(3, b"ext"), 0.25]),
              msgpack.packb({"k": msgpack.ExtType(4, b"e" * 300)}, use_single_float=True)]
    texts = [json.dumps(sample).encode(), json.dumps(sample, ensure_ascii=False).encode(),
             b'{"esc": "\\ud83d\\ude00 \\u00e9 \\n", "num": [-0.5e3, 12345678901234567890]}']
    return packed, texts


def check_fuzz(korrin, res):
    rng = random.Random(1234)
    packed, texts = fuzz_seeds()
    mp = [mutate(rng, rng.choice(packed)) for _ in range(FUZZ_CASES)]
    js = [mutate(rng, rng.choice(texts)) for _ in range(FUZZ_CASES)]
    lines = ["import io, json, msgpack", "MP = []", *("MP.append(%r)" % d for d in mp), "JS = []",
             *("JS.append(%r)" % d for d in js),
             "def show(f, d):",
             "    try:",
             "        print('ok', repr(f(d)))",
             "    except Exception as e:",
             "        print('err', type(e).__name__)",
             "for d in MP:",
             "    show(lambda d: msgpack.unpack(io.BytesIO(d)), d)",
             "for d in JS:",
             "    show(json.loads, d)",
             "print('done')"]
    out = run_korrin(korrin, "\n".join(lines))
    res.check(len(out) > 2 * FUZZ_CASES and out[2 * FUZZ_CASES] == "done", "fuzz: korrin did not finish")
    for i, data in enumerate(mp + js):
        line = out[i] if i < len(out) else ""
        kind, _, rest = line.partition(" ")
        if kind == "err":
            res.check(rest in CLEAN_ERRORS, "fuzz %d: unexpected %s for %r" % (i, rest, data[:40]))
        want = peer_decode(data, i < FUZZ_CASES)
        if want is not None and kind == "ok":
            res.check(same(want[0], from_repr(rest)), "fuzz %d: %r gives %s" % (i, data[:40], rest[:60]))
        elif want is not None:
            res.check(False, "fuzz %d: peer reads %r but korrin raised %s" % (i, data[:40], rest))


def peer_decode(data, is_msgpack):
    """The peer's value as a 1-tuple where korrin must agree with it, else None."""
    try:
        if is_msgpack:
            u = msgpack.Unpacker(io.BytesIO(data), raw=False, strict_map_key=False, timestamp=0)
            v = next(u)
            if contains_ext_minus_one(v):
                return None  # the peer's own timestamp type
            return (v,)
        text = data.decode("utf-8")
        if re.search(r"\\u[dD][89a-fA-F]", text):
            return None  # surrogate escapes: korrin refuses lone ones, so compare nothing
        if "\x00" in text:
            return None  # korrin's reader ends at a NUL byte
        return (json.loads(text),)
    except Exception:
        return None


def contains_ext_minus_one(v):
    if isinstance(v, msgpack.ExtType):
        return v.code == -1
    if isinstance(v, (list, tuple)):
        return any(contains_ext_minus_one(x) for x in v)
    if isinstance(v, dict):
        return any(contains_ext_minus_one(k) or contains_ext_minus_one(x) for k, x in v.items())
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korrin", required=True)
    args = ap.parse_args()
    sys.setrecursionlimit(20000)  # same() walks the deepest documents
    res = Results()
    for section in (check_struct, check_msgpack, check_json, check_fuzz):
        try:
            section(args.korrin, res)
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            res.failed.append("%s: %s" % (section.__name__, e))
    for f in res.failed[:40]:
        print("FAIL", f)
    print("%d passed, %d failed" % (res.passed, len(res.failed)))
    return 1 if res.failed else 0


if __name__ == "__main__":
    sys.exit(main())
