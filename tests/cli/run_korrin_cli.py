#!/usr/bin/env python3
"""Tests of the korrin program itself: how it is invoked, its heap and stack options, exit
statuses, tracebacks, Ctrl-C and the machine-stack limit.

Each case runs korrin in a fresh process and checks its exit status, standard output and
standard error. Prints a line per failure, then "N passed, N failed"; exits non-zero on any
failure.
"""
import argparse
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60


def run(korrin, args, stack_kib=None, cwd=None, stdin=b""):
    def limit_stack():
        if stack_kib is not None:
            resource.setrlimit(resource.RLIMIT_STACK, (stack_kib * 1024, stack_kib * 1024))
    p = subprocess.run([korrin] + args, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT,
                       preexec_fn=limit_stack, cwd=cwd)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


class Checker:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, label, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL %s%s" % (label, ("\n  " + detail.replace("\n", "\n  ")) if detail else ""))

    def expect(self, label, result, rc, out=None, err_has=(), out_has=(), err_lacks=()):
        got_rc, got_out, got_err = result
        detail = "status %r, stdout %r, stderr %r" % (got_rc, got_out[-400:], got_err[-400:])
        ok = got_rc == rc and (out is None or got_out == out)
        ok = ok and all(s in got_err for s in err_has) and all(s in got_out for s in out_has)
        ok = ok and not any(s in got_err for s in err_lacks)
        ok = ok and "AddressSanitizer" not in got_err and "runtime error:" not in got_err
        self.check(label, ok, detail)


def invocation(c, korrin, tmp):
    path = os.path.join(tmp, "prog.py")
    with open(path, "w") as f:
        f.write("print('file', __file__ == %r)\nprint(6 * 7)\n" % path)
    c.expect("FILE", run(korrin, [path]), 0, "file True\n42\n")
    c.expect("FILE with arguments", run(korrin, [path, "a", "b"]), 0, "file True\n42\n")
    c.expect("-c TEXT", run(korrin, ["-c", "print('hi', 1 + 1)"]), 0, "hi 2\n")
    c.expect("-c TEXT with arguments", run(korrin, ["-c", "print(3)", "x", "--heap"]), 0, "3\n")
    c.expect("options before -c", run(korrin, ["--heap", "16k", "--pystack", "4096", "-c", "print(1)"]), 0, "1\n")
    prog = b"import sys\nprint(sys.argv, __file__)\n"
    c.expect("no program: standard input", run(korrin, [], stdin=prog), 0, "[''] <stdin>\n")
    c.expect("- reads standard input", run(korrin, ["-", "a"], stdin=prog), 0, "['-', 'a'] <stdin>\n")
    c.expect("empty standard input", run(korrin, [], stdin=b""), 0, "")
    c.expect("-c without text", run(korrin, ["-c"]), 2, "", err_has=("usage: korrin",))
    for bad in (["--heap"], ["--heap", "x", "-c", "1"], ["--heap", "0", "-c", "1"], ["--pystack", "12q", "-c", "1"]):
        c.expect("bad option %r" % bad, run(korrin, bad), 2, "", err_has=("usage: korrin",))
    c.expect("region above the host maximum", run(korrin, ["--region", "1024M", "-c", "print(1)"]), 2, "",
             err_has=("heap region is at most",))
    c.expect("missing file", run(korrin, [os.path.join(tmp, "absent.py")]), 2, "", err_has=("can't open file",))


def help_and_version(c, korrin):
    result = run(korrin, ["--help"])
    c.expect("--help", result, 0, out_has=("usage: korrin",))
    for option in ("--heap", "--pystack", "--region", "--gc-stress", "-c", "-i", "--dis", "--tokens", "--parse",
                   "--help", "--version", "FILE", " - "):
        c.check("--help names %s" % option, option in result[1], result[1])
    c.expect("--version", run(korrin, ["--version"]), 0, out_has=("Fernwick ", " with "))
    # With -i over pipes the console protocol runs as on a board: echo, cooked output.
    c.expect("-i over pipes", run(korrin, ["-i", "-c", "x = 6"], stdin=b"x * 7\r\x04"), 0,
             out_has=(">>> x * 7\r\n42\r\n>>> \r\n",))


def exits(c, korrin):
    prog = "print('before')\ndef f():\n    raise ValueError('bad value')\nf()\nprint('after')\n"
    c.expect("uncaught exception", run(korrin, ["-c", prog]), 1, "before\n",
             err_has=("Traceback (most recent call last):\n", 'File "<string>", line 4, in <module>',
                      'File "<string>", line 3, in f', "ValueError: bad value"))
    c.expect("chained exception", run(korrin, ["-c", "try:\n    1/0\nexcept ZeroDivisionError:\n    raise KeyError(2)\n"]),
             1, "", err_has=("ZeroDivisionError", "During handling of the above exception", "KeyError: 2"))
    # raise ... from None hides the context, for user classes as for built-in ones
    for cls in ("ValueError", "E"):
        hidden = ("class E(Exception):\n    pass\ntry:\n    1/0\nexcept ZeroDivisionError:\n"
                  "    raise %s('shown') from None\n" % cls)
        c.expect("%s from None" % cls, run(korrin, ["-c", hidden]), 1, "", err_has=("%s: shown" % cls,),
                 err_lacks=("ZeroDivisionError", "During handling"))
    c.expect("syntax error", run(korrin, ["-c", "x = ("]), 1, "", err_has=("SyntaxError",))
    c.expect("SystemExit(3)", run(korrin, ["-c", "print(1)\nraise SystemExit(3)"]), 3, "1\n")
    c.expect("SystemExit()", run(korrin, ["-c", "raise SystemExit"]), 0, "")
    c.expect("SystemExit(None)", run(korrin, ["-c", "raise SystemExit(None)"]), 0, "")
    c.expect("SystemExit('text')", run(korrin, ["-c", "raise SystemExit('stopped here')"]), 1, "",
             err_has=("stopped here",))
    c.expect("caught exception exits 0", run(korrin, ["-c", "try:\n    [][1]\nexcept IndexError as e:\n    print(type(e).__name__)"]),
             0, "IndexError\n")


def memory(c, korrin):
    grow = "a = []\nfor i in range(20000):\n    a.append([i] * 4)\nprint(len(a), sum(x[0] for x in a))\n"
    c.expect("heap grows from the start size", run(korrin, ["--heap", "1k", "-c", grow]), 0, "20000 199990000\n")
    exhaust = ("a = []\ntry:\n    while True:\n        a.append([0] * 100)\nexcept MemoryError as e:\n"
               "    n = len(a)\n    a = None\n    print('MemoryError', n > 10)\nprint(sum(range(100)))\n")
    c.expect("exhausted region raises MemoryError", run(korrin, ["--region", "96k", "-c", exhaust]), 0,
             "MemoryError True\n4950\n")
    r_small = run(korrin, ["--region", "96k", "-c", exhaust])
    r_large = run(korrin, ["--region", "1M", "-c", "a = []\ntry:\n    while True:\n        a.append([0] * 100)\n"
                           "except MemoryError:\n    print(len(a))\n"])
    c.check("a larger region holds more", r_large[0] == 0 and int(r_large[1]) > 2000, repr((r_small, r_large[:2])))
    c.expect("uncaught MemoryError", run(korrin, ["--region", "64k", "-c", "x = bytearray(1 << 20)"]), 1, "",
             err_has=("MemoryError: memory allocation failed",))
    # The Python stack holds the frames: korrin's default nests more than 1000 calls, as
    # CPython does; the board's 2048 bytes (--pystack 2048) a few dozen; a larger one more.
    # Either way the overflow is the recursion error.
    depth = ("def d(n):\n    return 0 if n == 0 else 1 + d(n - 1)\n"
             "for n in (10, 30, 200, 2000, 20000):\n    try:\n        print(n, d(n))\n"
             "    except RuntimeError as e:\n        print(n, e)\n")
    deep = "maximum recursion depth exceeded"
    c.expect("default Python stack", run(korrin, ["-c", depth]), 0,
             "10 10\n30 30\n200 200\n2000 2000\n20000 %s\n" % deep)
    c.expect("the board's Python stack", run(korrin, ["--pystack", "2048", "-c", depth]), 0,
             "10 10\n30 30\n200 %s\n2000 %s\n20000 %s\n" % (deep, deep, deep))
    c.expect("larger Python stack", run(korrin, ["--pystack", "1M", "-c", depth]), 0,
             "10 10\n30 30\n200 200\n2000 2000\n20000 20000\n")


def machine_stack(c, korrin):
    # Native recursion (printing, comparing, hashing nested containers) stops at the machine
    # stack's limit with the recursion error, and the program goes on.
    prog = """
def nest(mk, n):
    a = mk(None)
    for i in range(n):
        a = mk(a)
    return a
cases = [
    ("list repr", lambda: repr(nest(lambda x: [x], 30000))),
    ("tuple repr", lambda: repr(nest(lambda x: (x,), 30000))),
    ("dict repr", lambda: repr(nest(lambda x: {1: x}, 30000))),
    ("str of list", lambda: str(nest(lambda x: [x], 30000))),
    ("list equality", lambda: nest(lambda x: [x], 30000) == nest(lambda x: [x], 30000)),
    ("tuple hash", lambda: hash(nest(lambda x: (x,), 30000))),
    ("format", lambda: "{}".format(nest(lambda x: [x], 30000))),
    ("generator chain", lambda: list(chain(30000))),
]
def chain(n):
    if n == 0:
        yield 1
    else:
        yield from chain(n - 1)
for name, fn in cases:
    try:
        fn()
        print(name, "no error")
    except RuntimeError as e:
        print(name, e)
print("still running", repr(nest(lambda x: [x], 20)).count("["))
"""
    names = ["list repr", "tuple repr", "dict repr", "str of list", "list equality", "tuple hash", "format",
             "generator chain"]
    want = "".join("%s maximum recursion depth exceeded\n" % n for n in names) + "still running 21\n"
    c.expect("native recursion", run(korrin, ["--pystack", "256k", "-c", prog], stack_kib=256), 0, want)


def interrupt(c, korrin):
    prog = ("print('start', flush=True)\ntry:\n    while True:\n        pass\nexcept KeyboardInterrupt as e:\n"
            "    print('caught', type(e).__name__, flush=True)\nn = 0\nwhile True:\n    n += 1\n")
    p = subprocess.Popen([korrin, "-c", prog], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        lines = [p.stdout.readline().decode()]
        p.send_signal(signal.SIGINT)
        lines.append(p.stdout.readline().decode())
        time.sleep(0.2)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=TIMEOUT)
    except Exception:
        p.kill()
        raise
    got = "".join(lines) + out.decode()
    c.check("Ctrl-C in a loop, caught then uncaught",
            got == "start\ncaught KeyboardInterrupt\n" and p.returncode == 1 and b"KeyboardInterrupt" in err,
            "status %r, stdout %r, stderr %r" % (p.returncode, got, err[-300:]))


def interrupt_input(c, korrin):
    # Ctrl-C while input() waits for a line raises KeyboardInterrupt from input().
    prog = ("print('waiting', flush=True)\ntry:\n    input()\nexcept KeyboardInterrupt:\n"
            "    print('input interrupted')\nexcept EOFError:\n    print('EOFError')\n")
    p = subprocess.Popen([korrin, "-c", prog], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    try:
        first = p.stdout.readline().decode()
        time.sleep(0.2)
        p.send_signal(signal.SIGINT)
        time.sleep(0.2)  # delivered before the end of input below
        out, err = p.communicate(timeout=TIMEOUT)
    except Exception:
        p.kill()
        raise
    got = first + out.decode()
    c.check("Ctrl-C in input()", got == "waiting\ninput interrupted\n" and p.returncode == 0,
            "status %r, stdout %r, stderr %r" % (p.returncode, got, err[-300:]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korrin", required=True)
    args = ap.parse_args()
    korrin = os.path.abspath(args.korrin)
    c = Checker()
    with tempfile.TemporaryDirectory() as tmp:
        invocation(c, korrin, tmp)
    help_and_version(c, korrin)
    exits(c, korrin)
    memory(c, korrin)
    machine_stack(c, korrin)
    interrupt(c, korrin)
    interrupt_input(c, korrin)
    print("%d passed, %d failed" % (c.passed, c.failed))
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
