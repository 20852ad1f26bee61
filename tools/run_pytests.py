#!/usr/bin/env python3
"""Runs the Python-level tests of one or more directories under korrin.

Each test.py is run under korrin and its standard output and exit status compared with
those of CPython (python3) running the same file, or, where this system deliberately differs
from CPython, with test.exp and the status the test states: 0 unless test.py has a line
"# exit status: N". A test whose program prints what is expected and then fails (an uncaught
exception, a crash, a sanitizer report) therefore fails. Prints a line per failure with a
diff, then "N passed, N failed", and exits non-zero if anything failed.
"""
import argparse
import concurrent.futures
import difflib
import os
import re
import subprocess
import sys

# Collection stress (a full collection before every allocation) makes programs many times slower.
TIMEOUT = 300 if os.environ.get("FERNWICK_GC_STRESS") == "1" else 60


def run(cmd, cwd):
    try:
        p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        return "timeout", e.stdout or b"", e.stderr or b""


EXIT_STATUS_LINE = re.compile(rb"^# exit status: (\d+)\s*$", re.M)


def expected_result(path):
    """The expected standard output and exit status of a test."""
    exp = path[:-3] + ".exp"
    if os.path.exists(exp):
        with open(exp, "rb") as f:
            want = f.read()
        with open(path, "rb") as f:
            stated = EXIT_STATUS_LINE.search(f.read())
        return want, int(stated.group(1)) if stated else 0
    env_cmd = [sys.executable if os.path.basename(sys.executable).startswith("python3") else "python3",
               "-B", os.path.basename(path)]
    rc, out, _err = run(env_cmd, os.path.dirname(path))
    return out, rc


def check(korrin, path):
    want, want_rc = expected_result(path)
    rc, got, err = run([korrin, os.path.basename(path)], os.path.dirname(path))
    if got == want and rc == want_rc and not _crashed(err):
        return None
    lines = []
    if rc == "timeout":
        lines.append("timed out after %d s" % TIMEOUT)
    elif rc != want_rc or _crashed(err):
        lines.append("exit status %s, expected %s" % (rc, want_rc))
    diff = difflib.unified_diff(want.decode("utf-8", "replace").splitlines(),
                                got.decode("utf-8", "replace").splitlines(),
                                "expected", "korrin", lineterm="", n=2)
    lines.extend(list(diff)[:60])
    tail = err.decode("utf-8", "replace").strip().splitlines()[-15:]
    if tail:
        lines.append("stderr:")
        lines.extend("  " + t for t in tail)
    return "\n".join(lines)


def _crashed(err):
    return b"AddressSanitizer" in err or b"runtime error:" in err


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korrin", required=True)
    ap.add_argument("-j", type=int, default=os.cpu_count() or 2)
    ap.add_argument("dirs", nargs="+")
    args = ap.parse_args()
    korrin = os.path.abspath(args.korrin)

    tests = []
    for d in args.dirs:
        if os.path.isfile(d):
            tests.append(os.path.abspath(d))
            continue
        for fn in sorted(os.listdir(d)):
            if fn.endswith(".py") and not fn.startswith("_"):
                tests.append(os.path.abspath(os.path.join(d, fn)))

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.j) as ex:
        results = list(ex.map(lambda t: (t, check(korrin, t)), tests))
    for t, problem in results:
        if problem is not None:
            failed += 1
            print("FAIL %s" % os.path.relpath(t))
            print(problem)
    print("%d passed, %d failed" % (len(tests) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
