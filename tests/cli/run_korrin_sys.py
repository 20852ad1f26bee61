#!/usr/bin/env python3
"""Checks of korrin as a process: exit statuses and messages for SystemExit, sys.argv,
standard input through sys.stdin, sys.stderr, and a heap that fills up with automatic
collection switched off. Each case runs korrin and compares status, stdout and stderr.
Prints "N passed, N failed" and exits non-zero on any failure."""
import argparse
import os
import subprocess
import sys
import tempfile

CASES = [
    # (name, program arguments after FILE, script, stdin, status, stdout, stderr or None)
    ("exit without argument", [], "import sys\nprint('a')\nsys.exit()\nprint('b')\n", b"", 0, b"a\n", b""),
    ("exit(None)", [], "import sys\nsys.exit(None)\n", b"", 0, b"", b""),
    ("exit(0)", [], "import sys\nsys.exit(0)\n", b"", 0, b"", b""),
    ("exit(3)", [], "import sys\nsys.exit(3)\n", b"", 3, b"", b""),
    ("exit(True)", [], "import sys\nsys.exit(True)\n", b"", 1, b"", b""),
    ("exit(263) keeps the low byte", [], "import sys\nsys.exit(263)\n", b"", 7, b"", b""),
    ("exit(-1)", [], "import sys\nsys.exit(-1)\n", b"", 255, b"", b""),
    # ints of any size exit with their low byte; an int subclass is an int; an object with
    # __int__ is not, and is printed (its __int__ never runs)
    ("exit(2**31)", [], "raise SystemExit(2**31)\n", b"", 0, b"", b""),
    ("exit(2**40 + 3)", [], "raise SystemExit(2**40 + 3)\n", b"", 3, b"", b""),
    ("exit(-2**31 - 1)", [], "raise SystemExit(-2**31 - 1)\n", b"", 255, b"", b""),
    ("exit(int subclass)", [], "class I(int):\n    pass\nraise SystemExit(I(5))\n", b"", 5, b"", b""),
    ("exit(object with a raising __int__)", [],
     "class C:\n    def __int__(self):\n        raise ValueError\n    def __str__(self):\n        return 'C!'\n"
     "raise SystemExit(C())\n", b"", 1, b"", b"C!\n"),
    ("exit(object whose __str__ raises)", [],
     "class C:\n    def __str__(self):\n        raise KeyError\nraise SystemExit(C())\n", b"", 1, b"", None),
    ("exit('msg')", [], "import sys\nsys.exit('msg')\n", b"", 1, b"", b"msg\n"),
    ("exit([1])", [], "import sys\nsys.exit([1])\n", b"", 1, b"", b"[1]\n"),
    ("SystemExit with two arguments", [], "raise SystemExit(1, 2)\n", b"", 1, b"", b"(1, 2)\n"),
    ("SystemExit raised in a function", [], "def f():\n    raise SystemExit(4)\nf()\n", b"", 4, b"", b""),
    ("exit through finally", [], "import sys\ntry:\n    sys.exit(2)\nfinally:\n    print('fin')\n",
     b"", 2, b"fin\n", b""),
    ("an uncaught error exits 1", [], "print('x')\n1/0\n", b"", 1, b"x\n", None),
    ("argv", ["a", "b c"], "import sys\nprint(sys.argv[1:], sys.argv[0].endswith('.py'))\n", b"", 0,
     b"['a', 'b c'] True\n", b""),
    ("stderr", [], "import sys\nprint('out')\nsys.stderr.write('err\\n')\nprint('x', file=sys.stderr)\n",
     b"", 0, b"out\n", b"err\nx\n"),
    ("stdin read turns CR into LF", [], "import sys\nprint(repr(sys.stdin.read(3)))\n", b"ab\rcd", 0,
     b"'ab\\n'\n", b""),
    ("stdin readline and read to the end", [],
     "import sys\nprint(repr(sys.stdin.readline()))\nprint(repr(sys.stdin.read()))\nprint(repr(sys.stdin.read(2)))\n",
     b"first\nsecond\nlast", 0, b"'first\\n'\n'second\\nlast'\n''\n", b""),
    ("stdin iteration and readlines", [],
     "import sys\nfor line in sys.stdin:\n    print(repr(line))\n    break\nprint(sys.stdin.readlines())\n",
     b"l1\nl2\nl3\n", 0, b"'l1\\n'\n['l2\\n', 'l3\\n']\n", b""),
    ("stdin readinto", [], "import sys\nb = bytearray(4)\nprint(sys.stdin.readinto(b), b)\n", b"xy", 0,
     b"2 bytearray(b'xy\\x00\\x00')\n", b""),
    ("stdin at end", [], "import sys\nprint(repr(sys.stdin.read(5)), repr(sys.stdin.readline()))\n", b"", 0,
     b"'' ''\n", b""),
    ("input() and sys.stdin share the input", [], "import sys\nprint(input())\nprint(repr(sys.stdin.read()))\n",
     b"one\ntwo\n", 0, b"one\n'two\\n'\n", b""),
]

GC_SCRIPT = """import gc
def churn(n):
    for i in range(n):
        bytearray(1000)
churn(2000)
print("enabled: fine")
gc.disable()
try:
    churn(2000)
    print("disabled: no error")
except MemoryError:
    print("disabled: MemoryError")
print(gc.isenabled())
gc.enable()
gc.collect()
churn(2000)
print("enabled again: fine")
"""
GC_CASE = ("a full heap with collection off raises MemoryError", [], GC_SCRIPT, b"", 0,
           b"enabled: fine\ndisabled: MemoryError\nFalse\nenabled again: fine\n", b"")
# korrin options before FILE: a small outer heap, so that it fills up.
CASES = [([], c) for c in CASES] + [(["--region", "256K"], GC_CASE)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korrin", required=True)
    args = ap.parse_args()
    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for i, (opts, (name, prog_args, script, stdin, status, out, err)) in enumerate(CASES):
            path = os.path.join(tmp, "case%d.py" % i)
            with open(path, "w") as f:
                f.write(script)
            p = subprocess.run([args.korrin] + opts + [path] + prog_args, input=stdin, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=60)
            problems = []
            if p.returncode != status:
                problems.append("status %d, expected %d" % (p.returncode, status))
            if p.stdout != out:
                problems.append("stdout %r, expected %r" % (p.stdout, out))
            if err is not None and p.stderr != err:
                problems.append("stderr %r, expected %r" % (p.stderr, err))
            if problems:
                failed += 1
                print("FAIL %s: %s" % (name, "; ".join(problems)))
            else:
                passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
