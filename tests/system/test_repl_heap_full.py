#!/usr/bin/python3
"""Console input on a full heap: a line, a statement, a paste or an upload that cannot be
held is refused whole (a clear MemoryError, nothing of it run, a fresh prompt), and once
memory is freed at that prompt the REPL works as before.

Each case starts korrin on a PTY with a small heap, fills the heap from a list kept in a
global (the way a program runs out of memory), sends input far larger than what is left, and
checks that no part of it ran: every input starts with print('HEAD') and ends with
print('TAIL'), so a half-taken line shows up as either word in the output.
"""
import argparse
import os
import re
import signal

from console_client import CTRL_C, CTRL_D, CTRL_E, PASTE_BANNER, FRIENDLY_PROMPT, RawRepl
from repl_targets import Checker, KorrinSession, Target

P = FRIENDLY_PROMPT
BEL = b"\x07"
LONG = b"#" + b"a" * 20000  # several times the room a full heap leaves
HEAD, TAIL = b"print('HEAD')", b"print('TAIL')"
# The heap is filled in 4 KB blocks, so less than that stays free.
FILL = (b"l = []\rfor n in (4096,):\r    try:\r        while True: l.append(bytearray(n))\r"
        b"    except MemoryError: pass\r\r\r")
LINE_REFUSED = BEL + b"\r\nMemoryError: line too long for the free memory; it was dropped\r\n" + P
PASTE_REFUSED = BEL + b"\r\nMemoryError: paste too long for the free memory; it was dropped\r\n" + P


def fill_heap(s):
    s.console.send(CTRL_E + FILL + CTRL_D)
    s.console.read_until(b"\r\n=== \r\n" + P, 60)


def expect_refused(s, echo, refusal, after):
    """What follows the input: a part of its echo, the refusal, `after`, and nothing else."""
    shown = s.console.read_until(refusal, 60)[:-len(refusal)]
    assert echo.startswith(shown), "the echo is not a part of the input's: %r" % shown[-80:]
    s.console.expect(after)
    assert s.console.drain(0.1) == b"", "more output after the refusal"


def check_usable(s):
    """Frees the heap at the next prompt and runs what needs memory again."""
    s.console.send(b"del l\r")
    s.console.expect(b"del l\r\n" + P)
    s.console.send(b"print(len('b' * 30000))\r")
    s.console.expect(b"print(len('b' * 30000))\r\n30000\r\n" + P)


def friendly(prefix, typed, refusal, after=b"", echo=None):
    """A case at the friendly prompt: `prefix` (sent and echoed as given) sets the scene, then
    `typed` (echoed as `echo`, by default as it is) is refused."""
    def case(s):
        fill_heap(s)
        for send, expect in prefix:
            s.console.send(send)
            s.console.expect(expect)
        s.console.send(typed)
        expect_refused(s, typed if echo is None else echo, refusal, after)
        check_usable(s)
    return case


PASTE = HEAD + b"\r" + LONG + b"\r" + TAIL + b"\r"


def raw(upload):
    """A case at the raw REPL: `upload` (one of RawRepl's methods) must run nothing."""
    def case(s):
        fill_heap(s)
        repl = RawRepl(s.console)
        repl.enter()
        # A string, not a comment: raw-paste's lexer reads a comment without keeping it.
        out, err = upload(repl, HEAD + b"\nx = '" + LONG + b"'\n" + TAIL + b"\n")
        assert out == b"", "a part of the upload ran: %r" % out[:80]
        assert re.match(rb"(Traceback[^\n]*\n[^\n]*\n)?MemoryError", err.replace(b"\r", b"")), err[:200]
        assert repl.exec_raw("del l") == (b"", b"")
        assert repl.exec_raw("print(len('b' * 30000))") == (b"30000\r\n", b"")
        repl.exit()
    return case


CASES = [
    ("a long line at the prompt is refused whole",
     friendly([], HEAD + b";" + LONG + b";" + TAIL + b"\r", LINE_REFUSED)),
    # Bytes after the refused line's Enter are a new line again: TAIL runs, HEAD never does.
    ("the line after a refused one is read afresh",
     friendly([], HEAD + LONG + b"\r" + TAIL + b"\r", LINE_REFUSED, after=TAIL + b"\r\nTAIL\r\n" + P)),
    ("a long continuation line abandons the statement",
     friendly([(b"if 1:\r", b"if 1:\r\n...     "), (HEAD + b"\r", HEAD + b"\r\n...     ")],
              LONG + b"\r", LINE_REFUSED)),
    ("Ctrl-C ends a refused line like any other",
     friendly([], HEAD + LONG + CTRL_C, BEL + b"\r\n" + P)),
    ("a long paste is refused whole",
     friendly([(CTRL_E, PASTE_BANNER)], PASTE + CTRL_D, PASTE_REFUSED, echo=PASTE.replace(b"\r", b"\r\n=== "))),
    ("a long raw upload runs nothing", raw(lambda repl, code: repl.exec_raw(code, timeout=60))),
    ("a long raw-paste upload runs nothing", raw(lambda repl, code: repl.exec_raw_paste(code, timeout=60))),
]


def main():
    signal.alarm(300)
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--fernwick", help="korrin is taken from beside it")
    ap.add_argument("--korrin")
    args = ap.parse_args()
    korrin = args.korrin or os.path.join(os.path.dirname(args.fernwick), "korrin")
    # A small heap that cannot grow much: filling it takes a moment.
    target = Target("korrin", lambda: KorrinSession(korrin, args=["--region", "256k"]))
    checker = Checker()
    for name, case in CASES:
        checker.run(target, name, case)
    return checker.finish()


if __name__ == "__main__":
    raise SystemExit(main())
