#!/usr/bin/env python3
"""Benchmarks korrin against CPython.

Runs every bench/*.py under korrin and under python3 in alternation (so both see the same
machine load), several rounds each, and prints per program the median wall times, the median
of the round-by-round ratios korrin/CPython, and both peak memories (maximum resident set),
then the geometric means. A ratio below 1 means korrin is faster. A program that exits with
an error under either interpreter (each checks its own result) is reported as failed.

korrin runs with a Python stack large enough for the deeply recursive programs (the board's
2 KB default is sized for small scripts); its heap grows as the program needs.

A program whose first line is "# bench: drive" works with files: korrin runs it with a fresh
FAT image the size of the board's drive as its file system (made by mkfs.fat for each run),
CPython in a fresh scratch directory; both in memory (/dev/shm) where the machine has it.
"""
import argparse
import math
import os
import statistics
import subprocess
import tempfile
import sys
import time


GNU_TIME = "/usr/bin/time"
DRIVE_MARK = "# bench: drive"
DRIVE_KB = 3000  # about the board's drive
# Scratch files in memory where the machine has it: the drive image is synchronised to its
# file at every close (as the board's flash is), which a disk would turn into waits for the
# disk rather than work of either interpreter.
SCRATCH_ROOT = "/dev/shm" if os.path.isdir("/dev/shm") else None
KORRIN_OPTIONS = ["--pystack", "262144"]


def timed(cmd, cwd):
    """Runs cmd and returns (seconds, exit code, peak resident set in KB).

    The peak resident set is measured by GNU time, a small process of its own, because a
    child's peak as this process sees it includes the memory of the Python process that
    started it."""
    rss_file = tempfile.NamedTemporaryFile(prefix="bench-rss-", delete=False)
    rss_file.close()
    if os.path.exists(GNU_TIME):
        cmd = [GNU_TIME, "-q", "-f", "%M", "-o", rss_file.name] + cmd
    try:
        t0 = time.perf_counter()
        p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t1 = time.perf_counter()
        with open(rss_file.name) as f:
            text = f.read().strip().splitlines()
        rss = int(text[-1]) if text and text[-1].isdigit() else 0
    finally:
        os.unlink(rss_file.name)
    return t1 - t0, p.returncode, rss


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korrin", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("dir")
    ap.add_argument("programs", nargs="*", help="only these programs (default: all)")
    args = ap.parse_args()
    korrin = os.path.abspath(args.korrin)
    progs = sorted(f for f in os.listdir(args.dir) if f.endswith(".py"))
    if args.programs:
        progs = [p for p in progs if p in args.programs or p[:-3] in args.programs]
    if not progs:
        print("no benchmarks in %s" % args.dir)
        return 1
    ratios = []
    mem_ratios = []
    failed = []
    print("%-22s %9s %9s %7s %10s %10s %6s" % ("program", "korrin s", "cpython s", "ratio", "korrin KB", "cpython KB",
                                              "mem"))
    for prog in progs:
        times_k, times_c, pair_ratios = [], [], []
        rss_k = rss_c = 0
        failure = None
        with open(os.path.join(args.dir, prog)) as f:
            uses_drive = f.readline().strip() == DRIVE_MARK
        for _ in range(args.rounds):
            if uses_drive:
                with tempfile.TemporaryDirectory(prefix="bench-drive-", dir=SCRATCH_ROOT) as scratch:
                    image = os.path.join(scratch, "drive.img")
                    subprocess.run(["mkfs.fat", "-C", image, str(DRIVE_KB)], check=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    path = os.path.abspath(os.path.join(args.dir, prog))
                    tk, rck, mk = timed([korrin] + KORRIN_OPTIONS + ["--drive", image, path], scratch)
                    os.unlink(image)
                    tc, rcc, mc = timed([sys.executable, "-B", path], scratch)
            else:
                tk, rck, mk = timed([korrin] + KORRIN_OPTIONS + [prog], args.dir)
                tc, rcc, mc = timed([sys.executable, "-B", prog], args.dir)
            if rck != 0 or rcc != 0:
                failure = "korrin exit %d, cpython exit %d" % (rck, rcc)
                break
            times_k.append(tk)
            times_c.append(tc)
            pair_ratios.append(tk / tc)
            rss_k, rss_c = max(rss_k, mk), max(rss_c, mc)
        if failure:
            print("%-22s failed (%s)" % (prog, failure))
            failed.append(prog)
            continue
        r = statistics.median(pair_ratios)
        ratios.append(r)
        mem = rss_k / rss_c if rss_k and rss_c else float("nan")
        if rss_k and rss_c:
            mem_ratios.append(mem)
        print("%-22s %9.3f %9.3f %7.2f %10d %10d %6.2f" % (prog, statistics.median(times_k),
                                                           statistics.median(times_c), r, rss_k, rss_c, mem))
    if ratios:
        print("geometric mean time ratio (korrin / CPython): %.3f over %d programs; slowest %.2f" %
              (geometric_mean(ratios), len(ratios), max(ratios)))
    if mem_ratios:
        print("geometric mean peak memory ratio (korrin / CPython): %.3f" % geometric_mean(mem_ratios))
    if failed:
        print("failed: %s" % " ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
