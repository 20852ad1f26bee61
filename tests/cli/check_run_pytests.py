#!/usr/bin/env python3
"""Checks tools/run_pytests.py itself: it must fail a test whose program prints the expected
lines and then raises, whether the expectation is CPython's run or a .exp file, and pass one
whose stated exit status matches. Each case is a tiny test folder in a temporary directory;
the runner's verdict (its exit status) is compared with the case's. Prints "N passed, N
failed" and exits non-zero on any failure."""
import argparse
import os
import subprocess
import sys
import tempfile

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "run_pytests.py")

# (name, test source, .exp contents or None to compare with CPython, runner must pass)
CASES = [
    ("output then raise, .exp", "print('ok')\nraise ValueError\n", "ok\n", False),
    ("output then raise, stated status", "# exit status: 1\nprint('ok')\nraise ValueError\n", "ok\n", True),
    ("stated status that does not happen", "# exit status: 1\nprint('ok')\n", "ok\n", False),
    ("clean run, .exp", "print('ok')\n", "ok\n", True),
    ("raise under korrin only, against CPython",
     "import sys\nprint('ok')\nif sys.implementation.name != 'cpython':\n    raise ValueError\n", None, False),
    ("raise in both, against CPython", "print('ok')\nraise ValueError\n", None, True),
    ("exit status differs, against CPython",
     "import sys\nsys.exit(2 if sys.implementation.name == 'cpython' else 3)\n", None, False),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korrin", required=True)
    args = ap.parse_args()
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for i, (name, source, exp, must_pass) in enumerate(CASES):
            folder = os.path.join(tmp, "case%d" % i)
            os.mkdir(folder)
            with open(os.path.join(folder, "t.py"), "w") as f:
                f.write(source)
            if exp is not None:
                with open(os.path.join(folder, "t.exp"), "w") as f:
                    f.write(exp)
            p = subprocess.run([sys.executable, RUNNER, "--korrin", args.korrin, folder],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            if (p.returncode == 0) != must_pass:
                failed += 1
                print("FAIL %s: runner exited %d" % (name, p.returncode))
                print(p.stdout.decode("utf-8", "replace"))
    print("%d passed, %d failed" % (len(CASES) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
