#!/usr/bin/python3
"""korrin at a terminal: the REPL holds the terminal in raw mode and gives it back on every
way out (Ctrl-D, SystemExit, fatal signals); -i enters the REPL after a program, in its
globals; a program that only prints leaves the terminal alone.
"""
import os
import signal
import tempfile
import termios

from console_client import CTRL_D, FRIENDLY_PROMPT, PtyProcess, Console
from repl_targets import Checker, KorrinSession, Target, targets_from_args

P = FRIENDLY_PROMPT
LINE_MODES = termios.ICANON | termios.ECHO | termios.ISIG


def terminal_modes_restored(how):
    def case(s):
        before = s.process.initial_modes
        iflag, oflag, cflag, lflag = s.process.modes()
        assert lflag & LINE_MODES == 0, "the REPL's terminal still edits lines: %#x" % lflag
        assert oflag & termios.OPOST == 0, "the REPL's terminal still processes output"
        how(s)
        s.process.wait()
        assert s.process.modes() == before, (s.process.modes(), before)
    return case


def by_ctrl_d(s):
    s.console.send(CTRL_D)


def by_sys_exit(s):
    s.console.send(b"import sys; sys.exit(2)\r")


def by_signal(sig):
    def how(s):
        os.kill(s.process.proc.pid, sig)
    return how


def after_a_program():
    def case(s):
        out = s.banner
        assert out.startswith(b"from the file\r\n"), out
        s.console.send(b"v * 2\r")
        s.console.expect(b"v * 2\r\n84\r\n" + P)
        s.console.send(CTRL_D)
        s.console.expect(b"\r\n")
        assert s.process.wait() == 0
    return case


def printing_program_leaves_terminal(korrin, tmp):
    path = os.path.join(tmp, "hello.py")
    with open(path, "w") as f:
        f.write("print('a')\nprint('b')\n")
    p = PtyProcess([korrin, path])
    try:
        c = Console(p.stream)
        status = p.wait()
        out = c.drain(0.2)
        # The terminal's own output processing turns "\n" into "\r\n": korrin wrote plain lines.
        assert status == 0 and out == b"a\r\nb\r\n", (status, out)
        assert p.modes() == p.initial_modes
    finally:
        p.close()


def main():
    signal.alarm(300)
    targets, korrin = targets_from_args(__doc__)
    checker = Checker()
    with tempfile.TemporaryDirectory() as tmp:
        prog = os.path.join(tmp, "prog.py")
        with open(prog, "w") as f:
            f.write("v = 42\nprint('from the file')\n")
        watching = Target("korrin", lambda: KorrinSession(korrin))
        for label, how in [("Ctrl-D", by_ctrl_d), ("SystemExit", by_sys_exit), ("SIGTERM", by_signal(signal.SIGTERM)),
                           ("SIGHUP", by_signal(signal.SIGHUP)), ("SIGABRT", by_signal(signal.SIGABRT)),
                           ("SIGSEGV", by_signal(signal.SIGSEGV))]:
            checker.run(watching, "terminal restored after " + label, terminal_modes_restored(how))
        checker.run(Target("korrin", lambda: KorrinSession(korrin, ["-i", prog])), "-i after a program",
                    after_a_program())
        try:
            printing_program_leaves_terminal(korrin, tmp)
            checker.passed += 1
        except Exception as e:
            checker.fail("korrin: a program without the REPL", "%s: %s" % (type(e).__name__, e))
    return checker.finish()


if __name__ == "__main__":
    raise SystemExit(main())
