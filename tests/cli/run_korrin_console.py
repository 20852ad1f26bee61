#!/usr/bin/env python3
"""The console-facing library modules under korrin: getpass reading standard input, and the
time module's sleep and clock against the host's clock.

- getpass: the typed text without echo, backspace and delete, ignored control bytes, line
  ends, Ctrl-C and Ctrl-D, the prompt (literal, to the console or a stream).
- time.sleep: how long a sleep takes by the host's clock, as a ratio to the time asked for,
  and how far time.monotonic_ns() moves meanwhile, as a ratio to the host's clock. Both are
  printed; the bounds are loose (a loaded machine sleeps long), a wrong unit or a clock
  that stands still or runs at another rate fails them.
- Ctrl-C (SIGINT) during a long sleep ends it with KeyboardInterrupt.

Prints a line per failure and "N passed, N failed"; exits non-zero on any failure.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

from run_korrin_cli import Checker  # one line per failure, then the counts

TIMEOUT = 30


def korrin_run(korrin, program, stdin=b""):
    p = subprocess.run([korrin, "-c", program], input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=TIMEOUT)
    return p.returncode, p.stdout, p.stderr.decode()


GETPASS = "import getpass\ntry:\n    print(repr(getpass.getpass(%s)))\nexcept BaseException as e:\n    print(type(e).__name__)\n"

# (label, getpass arguments, input bytes, expected standard output)
GETPASS_CASES = [
    ("plain line", "", b"secret\r", b"Password: \r\n'secret'\n"),
    ("backspace", "", b"ab\x08c\r", b"Password: \r\n'ac'\n"),
    ("delete and backspace on an empty line", "", b"\x7f\x08x\x7f\x7fy\r", b"Password: \r\n'y'\n"),
    ("delete removes a whole character", "", "café\x7f!\r".encode(), b"Password: \r\n'caf!'\n"),
    ("control bytes ignored", "", b"a\tb\x1bc\x00d\r", b"Password: \r\n'abcd'\n"),
    ("a line feed ends the line", "", b"pass word\n", b"Password: \r\n'pass word'\n"),
    ("Ctrl-D with text is ignored", "", b"ab\x04cd\r", b"Password: \r\n'abcd'\n"),
    ("Ctrl-D on an empty line", "", b"\x04", b"Password: EOFError\n"),
    ("end of input on an empty line", "", b"", b"Password: EOFError\n"),
    ("end of input after text", "", b"abc", b"Password: \r\n'abc'\n"),
    ("Ctrl-C", "", b"ab\x03cd\r", b"Password: KeyboardInterrupt\n"),
    ("a prompt with percent signs", "'100% %d %s> '", b"x\r", b"100% %d %s> \r\n'x'\n"),
    ("the prompt to a stream", "'to stdout: ', sys.stdout", b"x\r", b"to stdout: \r\n'x'\n"),
    ("a stream that cannot write", "stream=42", b"x\r", b"OSError\n"),
    ("a prompt that is not a str", "5", b"x\r", b"TypeError\n"),
]


def getpass_cases(c, korrin):
    for label, args, stdin, want in GETPASS_CASES:
        program = "import sys\n" + GETPASS % args
        rc, out, err = korrin_run(korrin, program, stdin)
        c.check("getpass: " + label, rc == 0 and out == want, "status %r, stdout %r, stderr %r" % (rc, out, err[-300:]))
    # A CR LF pair ends one line: the LF does not end the next one empty.
    program = "import getpass\nprint(repr(getpass.getpass('')), repr(getpass.getpass('')))\n"
    rc, out, err = korrin_run(korrin, program, b"one\r\ntwo\r\n")
    c.check("getpass: CR LF pairs", out == b"\r\n\r\n'one' 'two'\n", "stdout %r, stderr %r" % (out, err[-300:]))


SLEEPER = """import sys, time
for seconds in (0.05, 0.2, 0.5):
    start = time.monotonic_ns()
    print("start", flush=True)
    sys.stdin.read(1)
    time.sleep(seconds)
    print("done", time.monotonic_ns() - start, flush=True)
"""


def sleep_ratios(c, korrin):
    """Each sleep starts when the host sends a byte and ends when korrin's line arrives."""
    p = subprocess.Popen([korrin, "-c", SLEEPER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    try:
        for seconds in (0.05, 0.2, 0.5):
            line = p.stdout.readline()
            if line != b"start\n":
                c.check("sleep %.2f s: korrin started" % seconds, False, "got %r" % line)
                break
            t0 = time.monotonic()
            p.stdin.write(b"x")
            p.stdin.flush()
            line = p.stdout.readline().split()
            host = time.monotonic() - t0
            if len(line) != 2 or line[0] != b"done":
                c.check("sleep %.2f s: korrin reported" % seconds, False, "got %r" % line)
                break
            clock = int(line[1]) / 1e9
            sleep_ratio = host / seconds
            clock_ratio = clock / host
            print("measured: sleep(%.2f) took %.4f s by the host clock (ratio %.3f); monotonic_ns moved "
                  "%.4f s (ratio %.3f to the host clock)" % (seconds, host, sleep_ratio, clock, clock_ratio))
            c.check("sleep %.2f s lasts at least the time asked" % seconds, sleep_ratio >= 0.99,
                    "ratio %.3f" % sleep_ratio)
            c.check("sleep %.2f s does not oversleep grossly" % seconds, sleep_ratio < 4, "ratio %.3f" % sleep_ratio)
            c.check("monotonic_ns keeps the host's rate over %.2f s" % seconds, 0.8 < clock_ratio <= 1.05,
                    "ratio %.3f" % clock_ratio)
        p.stdin.close()
        p.wait(timeout=TIMEOUT)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


def interrupted_sleep(c, korrin):
    program = ("import time\nstart = time.monotonic()\nprint('sleeping', flush=True)\ntry:\n"
               "    time.sleep(20)\nexcept KeyboardInterrupt:\n"
               "    print('interrupted after', time.monotonic() - start < 10, flush=True)\n")
    p = subprocess.Popen([korrin, "-c", program], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        first = p.stdout.readline()
        time.sleep(0.3)
        t0 = time.monotonic()
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=TIMEOUT)
        took = time.monotonic() - t0
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    print("measured: the interrupted sleep ended %.4f s after SIGINT" % took)
    c.check("Ctrl-C ends time.sleep with KeyboardInterrupt",
            first == b"sleeping\n" and out == b"interrupted after True\n" and p.returncode == 0 and took < 5,
            "stdout %r, status %r, %.2f s, stderr %r" % (first + out, p.returncode, took, err.decode()[-300:]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korrin", required=True)
    args = ap.parse_args()
    korrin = os.path.abspath(args.korrin)
    c = Checker()
    getpass_cases(c, korrin)
    sleep_ratios(c, korrin)
    interrupted_sleep(c, korrin)
    print("%d passed, %d failed" % (c.passed, c.failed))
    sys.exit(1 if c.failed else 0)


if __name__ == "__main__":
    main()
