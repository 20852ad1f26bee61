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
import sys
import time


def timed(cmd, cwd):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _pid, status, usage = os.wait4(p.pid, 0)
    t1 = time.perf_counter()
    return t1 - t0, os.waitstatus_to_exitcode(status), usage.ru_maxrss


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
        print("%-28s %10.3f %10.3f %8.2f %10d %10d" % (prog, best_k, best_c, r, rss_k, rss_c))
    if ratios:
        gm = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print("geometric mean ratio (korrin / CPython): %.3f over %d programs" % (gm, len(ratios)))


if __name__ == "__main__":
    main()
