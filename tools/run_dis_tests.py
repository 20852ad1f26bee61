#!/usr/bin/env python3
"""Checks the compiler's output against gold disassembly files.

For each NAME.py in the directory, `korrin --dis NAME.py` (run in that directory, so the
source name is NAME.py) must print exactly NAME.dis. Then the file is compiled with
kor-cross twice (the two .kor files must be identical) and `korrin --dis` of the .kor file
must print the same listing: loading gives back the same tables and code blocks.

With --update the gold files are rewritten from the current output instead. With
--round-trip, every .py file found under the given directories (recursively) is only checked
for the .kor round trip (files that do not compile are skipped).
"""
import argparse
import difflib
import os
import subprocess
import sys
import tempfile

TIMEOUT = 60


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def diff(want, got, name):
    return "".join(difflib.unified_diff(want.splitlines(True), got.splitlines(True), name + ".dis", "output"))


def check_kor(args, directory, name, kor_stem, want, label):
    """Compiles `name` to .kor twice (the files must be identical) and checks that the loaded
    file disassembles to `want`; returns a failure text or None."""
    kor = [kor_stem + suffix + ".kor" for suffix in ("", "_again")]
    for path in kor:
        rc, _out, err = run([args.kor_cross, name, "-o", path], directory)
        if rc != 0:
            return "kor-cross failed (%s):\n%s" % (rc, err)
    with open(kor[0], "rb") as a, open(kor[1], "rb") as b:
        if a.read() != b.read():
            return "kor-cross output differs between two runs"
    rc, loaded, err = run([args.korrin, "--dis", kor[0]], directory)
    if rc != 0:
        return "korrin --dis of the .kor file failed (%s):\n%s" % (rc, err)
    if loaded != want:
        return "the loaded .kor file differs from the source:\n" + diff(want, loaded, label)
    return None


def check(args, directory, name, tmp):
    base = name[:-3]
    rc, got, err = run([args.korrin, "--dis", name], directory)
    if rc != 0:
        return "korrin --dis failed (%s):\n%s" % (rc, err)
    gold = os.path.join(directory, base + ".dis")
    if args.update:
        with open(gold, "w", encoding="utf-8") as f:
            f.write(got)
        return None
    if not os.path.exists(gold):
        return "no gold file %s.dis" % base
    with open(gold, encoding="utf-8") as f:
        want = f.read()
    if got != want:
        return diff(want, got, base)

    return check_kor(args, directory, name, os.path.join(tmp, base), want, base)


def round_trip(args, path, tmp):
    directory, name = os.path.split(os.path.abspath(path))
    rc, want, _err = run([args.korrin, "--dis", name], directory)
    if rc != 0:
        return "skip"  # a test of compile errors
    return check_kor(args, directory, name, os.path.join(tmp, "rt"), want, name)


def main_round_trip(args):
    paths = []
    for d in args.directory:
        for root, _dirs, files in os.walk(d):
            paths.extend(os.path.join(root, f) for f in files if f.endswith(".py"))
    paths.sort()
    failed = skipped = 0
    with tempfile.TemporaryDirectory() as tmp:
        for path in paths:
            problem = round_trip(args, path, tmp)
            if problem == "skip":
                skipped += 1
            elif problem:
                failed += 1
                print("FAIL %s\n%s" % (path, problem))
    print("%d passed, %d failed, %d not compilable (skipped)" % (len(paths) - failed - skipped, failed, skipped))
    return 1 if failed else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korrin", required=True)
    ap.add_argument("--kor-cross", required=True)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("--round-trip", action="store_true")
    ap.add_argument("directory", nargs="+")
    args = ap.parse_args()
    args.korrin = os.path.abspath(args.korrin)
    args.kor_cross = os.path.abspath(args.kor_cross)
    if args.round_trip:
        return main_round_trip(args)
    args.directory = args.directory[0]
    names = sorted(n for n in os.listdir(args.directory) if n.endswith(".py"))
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            problem = check(args, args.directory, name, tmp)
            if problem:
                failed += 1
                print("FAIL %s\n%s" % (name, problem))
    print("%d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
