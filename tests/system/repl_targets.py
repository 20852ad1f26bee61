"""The programs the REPL tests run against, each brought to its friendly prompt.

- KorrinSession: korrin's REPL on a pseudo-terminal (its standard streams).
- FernwickSession: the simulated board's console PTY (BOARD.md): a fresh board, a key to
  reach the prompt, a marker line to find where the console stands.

A target's session has `console` (a console_client.Console right after the first prompt),
`banner` (what came before that prompt) and close(). `keeps_every_input_byte` tells whether
input sent faster than it is read is kept (korrin) or may be dropped (the board's 128-byte
receive queue), `roomy_heap` whether a 100 KB statement fits. `ends_with_repl` tells whether Ctrl-D
at the friendly prompt ends the program (korrin) or soft-reboots into the run cycle (board):
`ends_with_repl`.
Tests written against a session run unchanged on both.
"""
import argparse
import os
import signal
import sys

from console_client import Console, FdStream, FRIENDLY_PROMPT, PtyProcess


class KorrinSession:
    ends_with_repl = True
    keeps_every_input_byte = True
    roomy_heap = True  # megabytes: a 100 KB statement compiles

    def __init__(self, korrin, args=(), env=None):
        self.process = PtyProcess([korrin] + list(args), env=env)
        self.console = Console(self.process.stream)
        self.banner = self.console.read_until(FRIENDLY_PROMPT)[:-len(FRIENDLY_PROMPT)]

    def close(self):
        self.process.close()


class FernwickSession:
    ends_with_repl = False
    # The console's receive queue drops what arrives while it is full, as the board's does:
    # input without flow control (a plain raw upload) must be paced by the host.
    keeps_every_input_byte = False
    roomy_heap = False  # the board's RAM: a statement of 100 KB may not fit

    def __init__(self, fernwick, start_timeout=30):
        from board import Board  # pyserial, which only the board's tests need
        self.board = Board(fernwick)
        self.stream = None
        try:
            self.board.start()
            self.stream = FdStream(os.open(self.board.path("console"), os.O_RDWR | os.O_NOCTTY))
            self.console = Console(self.stream)
            # A key enters the REPL from the run cycle's wait (or just asks for a prompt); a
            # marker line then shows where the console stands, whatever the boot printed.
            self.console.send(b"\r")
            self.console.read_until(FRIENDLY_PROMPT, start_timeout)
            self.console.send(b"'sync'\r")
            self.console.read_until(b"'sync'\r\n'sync'\r\n" + FRIENDLY_PROMPT)
            # Ctrl-B shows the banner again.
            self.console.send(b"\x02")
            self.console.expect(b"\r\n")
            self.banner = self.console.read_until(FRIENDLY_PROMPT)[:-len(FRIENDLY_PROMPT)]
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.stream is not None:
            self.stream.close()
            self.stream = None
        self.board.close()


class Target:
    def __init__(self, name, make):
        self.name = name
        self.make = make

    def session(self):
        return self.make()


def targets_from_args(description):
    """Parses --fernwick, --korrin and --target (korrin, fernwick or both; both when fernwick
    is given) and returns the chosen targets. korrin defaults to the program beside fernwick."""
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--fernwick")
    ap.add_argument("--korrin")
    ap.add_argument("--target", choices=("korrin", "fernwick", "both"))
    args = ap.parse_args()
    if args.target is None:
        args.target = "both" if args.fernwick else "korrin"
    korrin = args.korrin or (os.path.join(os.path.dirname(args.fernwick), "korrin") if args.fernwick else None)
    chosen = []
    if args.target in ("korrin", "both"):
        if not korrin:
            ap.error("no korrin program")
        chosen.append(Target("korrin", lambda: KorrinSession(korrin)))
    if args.target in ("fernwick", "both"):
        if not args.fernwick:
            ap.error("no fernwick program")
        chosen.append(Target("fernwick", lambda: FernwickSession(args.fernwick)))
    return chosen, korrin


class Skip(Exception):
    """Raised by a case that does not apply to a target."""


class Checker:
    """Runs named cases, each in a fresh session; prints a line per failure or skip and a
    summary."""

    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def run(self, target, name, case):
        try:
            session = target.session()
        except Exception as e:
            self.fail("%s: %s" % (target.name, name), "no session: %r" % e)
            return
        try:
            case(session)
            self.passed += 1
        except Skip as e:
            self.skipped += 1
            print("skip %s: %s (%s)" % (target.name, name, e))
        except Exception as e:
            self.fail("%s: %s" % (target.name, name), "%s: %s\n  console tail: %r" % (
                type(e).__name__, e, bytes(session.console.log[-300:])))
        finally:
            session.close()

    def fail(self, label, detail):
        self.failed += 1
        print("FAIL %s\n  %s" % (label, detail.replace("\n", "\n  ")))
        sys.stdout.flush()

    def finish(self):
        print("%d passed, %d failed, %d skipped" % (self.passed, self.failed, self.skipped))
        return 1 if self.failed else 0


def run_cases(description, cases):
    """Runs (name, case) pairs on every target chosen by the command line; the exit status."""
    signal.alarm(600)  # a last guard: every wait has its own deadline
    targets, _ = targets_from_args(description)
    checker = Checker()
    for target in targets:
        for name, case in cases:
            checker.run(target, name, case)
    return checker.finish()
