#!/usr/bin/env python3
"""Benchmarks korrin against CPython.

Runs every bench/*.py under korrin and under python3 in alternation (so both see the same
machine load), takes the best wall time of several rounds for each, and prints the ratio
korrin/CPython per program and the geometric mean. A ratio below 1 means korrin is faster.
Also reports each program's peak memory (maximum resident set) under both.
"""
import argparse
import math
import os
import subprocess
import tempfile
import sys
import time


GNU_TIME = "/usr/bin/time"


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korrin", required=True)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("dir")
    args = ap.parse_args()
    korrin = os.path.abspath(args.korrin)
    progs = sorted(f for f in os.listdir(args.dir) if f.endswith(".py"))
    if not progs:
        print("no benchmarks in %s" % args.dir)
        return
    ratios = []
    mem_ratios = []
    print("%-28s %10s %10s %8s %10s %10s" % ("program", "korrin s", "cpython s", "ratio", "korrin KB", "cpython KB"))
    for prog in progs:
        best_k = best_c = float("inf")
        rss_k = rss_c = 0
        ok = True
        for _ in range(args.rounds):
            tk, rck, mk = timed([korrin, prog], args.dir)
            tc, rcc, mc = timed([sys.executable, "-B", prog], args.dir)
            if rck != 0:
                ok = False
                break
            best_k, best_c = min(best_k, tk), min(best_c, tc)
            rss_k, rss_c = max(rss_k, mk), max(rss_c, mc)
        if not ok:
            print("%-28s korrin failed (exit %d)" % (prog, rck))
            continue
        r = best_k / best_c
        ratios.append(r)
        if rss_k and rss_c:
            mem_ratios.append(rss_k / rss_c)
        print("%-28s %10.3f %10.3f %8.2f %10d %10d" % (prog, best_k, best_c, r, rss_k, rss_c))
    if ratios:
        gm = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print("geometric mean ratio (korrin / CPython): %.3f over %d programs" % (gm, len(ratios)))
    if mem_ratios:
        gm = math.exp(sum(math.log(r) for r in mem_ratios) / len(mem_ratios))
        print("geometric mean peak memory ratio (korrin / CPython): %.3f" % gm)


if __name__ == "__main__":
    main()
