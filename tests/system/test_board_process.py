"""The fernwick process: a reset keeps the endpoints, a second instance on the same state
directory refuses to start, SIGTERM stops cleanly (what Python wrote is on the flash file), and the terminal console works under a
real PTY and is restored on exit (Ctrl-], and a crash signal)."""
import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import Board, BoardError, main_of, wait_for  # noqa: E402


def test_reset_keeps_the_endpoints(fernwick):
    with Board(fernwick) as board:
        con = board.console()
        con.prompt()
        pins = board.pins()
        assert pins.request("set USER_K1 1") == "ok"
        link = os.readlink(board.path("console"))
        pid = board.proc.pid
        con.run("x = 5")
        board.reset()
        # The same connection reaches the restarted firmware (a fresh interpreter).
        wait_for(lambda: "fernwick: reset" in board.log(), what="the reset in the log")
        con.expect(b"Use CTRL-D to reload.\r\n", timeout=10)
        con.prompt()
        out = con.run("x")
        assert b"NameError" in out, out
        assert os.readlink(board.path("console")) == link
        assert board.proc.pid == pid and board.proc.poll() is None
        assert pins.request("get USER_K1") == "P0_06 1 in up", "the outside's level stayed"
        with open(board.path("flash.bin"), "rb") as f:
            assert f.read(11) == b"\xeb\x3c\x90FERNWICK", "the drive made at the first start stayed"


def test_second_instance_refuses(fernwick):
    with Board(fernwick) as board:
        second = subprocess.run([fernwick, "--state", board.state_dir, "--no-stdio"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=10)
        assert second.returncode == 1, second
        assert b"already running" in second.stderr and str(board.proc.pid).encode() in second.stderr, second.stderr
        con = board.console()
        con.prompt()


def test_sigterm_stops_cleanly(fernwick):
    board = Board(fernwick).start()
    try:
        con = board.console()
        con.prompt()
        assert board.stop(signal.SIGTERM) == 0
        assert not os.path.exists(board.path("console"))
        assert not os.path.exists(board.path("pins.sock"))
        assert "stopped (status 0)" in board.log()
        # The state directory keeps the flash; the next start uses it.
        board.start()
        board.console().prompt()
        assert board.stop() == 0
    finally:
        board.close()


def test_sigterm_keeps_what_python_wrote(fernwick):
    # Stopping is an orderly power-down: a file Python has just closed, still in the flash's
    # page cache (written back about a second later), is on the flash file when the process
    # has ended, and the volume is whole for the host's tools.
    board = Board(fernwick).start()
    try:
        con = board.console()
        con.prompt()
        con.run("import storage; storage.remount('/', readonly=False)")
        out = con.run("f = open('/kept.txt', 'w'); n = f.write('still here\\n' * 50); f.close()")
        assert out == b"", out
        assert board.stop(signal.SIGTERM) == 0
        image = board.path("flash.bin")
        typed = subprocess.run(["mtype", "-i", image, "::/kept.txt"], capture_output=True, timeout=30)
        assert typed.returncode == 0 and typed.stdout == b"still here\n" * 50, typed
        fsck = subprocess.run(["/usr/sbin/fsck.fat", "-n", image], capture_output=True, timeout=30)
        assert fsck.returncode == 0, fsck.stdout
    finally:
        board.close()


def test_bad_options(fernwick):
    for args in (["--uid", "xyz"], ["--uid", "0" * 66], ["--nbd-port", "0"], ["--bogus"]):
        r = subprocess.run([fernwick] + args + ["--no-stdio"], capture_output=True, timeout=10,
                           stdin=subprocess.DEVNULL)
        assert r.returncode == 2 and r.stderr.startswith(b"fernwick: ") or b"usage" in r.stderr, (args, r)


class Terminal:
    """fernwick with its standard input and output on a PTY, as in a terminal emulator."""

    def __init__(self, fernwick, state_dir):
        self.master, slave = pty.openpty()
        self.slave_name = os.ttyname(slave)
        self.before = termios.tcgetattr(slave)
        self.proc = subprocess.Popen([fernwick, "--state", state_dir], stdin=slave, stdout=slave, stderr=slave,
                                     start_new_session=True)
        os.close(slave)
        self.out = b""

    def attrs(self):
        fd = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)

    def expect(self, pattern, timeout=10):
        end = time.monotonic() + timeout
        while pattern not in self.out:
            left = end - time.monotonic()
            if left <= 0:
                raise BoardError("terminal: %r did not arrive; got %r" % (pattern, self.out))
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                try:
                    self.out += os.read(self.master, 4096)
                except OSError:
                    break
        i = self.out.index(pattern) + len(pattern)
        data, self.out = self.out[:i], self.out[i:]
        return data

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


def run_terminal(fernwick, finish):
    state = Board(fernwick)  # only for its temporary directory
    term = Terminal(fernwick, state.state_dir)
    try:
        wait_for(lambda: os.path.exists(state.path("console")), what="DIR/console")
        raw = term.attrs()
        assert not raw[3] & termios.ECHO and not raw[3] & termios.ICANON, "the terminal is raw while it runs"
        # The terminal sees everything from the start: the program's run, then the wait.
        term.expect(b"Hello World!\r\n")
        term.expect(b"Use CTRL-D to reload.\r\n")
        os.write(term.master, b"\r")
        term.expect(b">>> ")
        os.write(term.master, b"6*7\r")
        assert term.expect(b">>> ").endswith(b"6*7\r\n42\r\n>>> ")
        # The console PTY is a second view of the same console.
        con = state.console()
        con.send(b"'pty'\r")
        term.expect(b"'pty'\r\n>>> ")
        con.close()
        status = finish(term)
        after = term.attrs()
        assert after[3] == term.before[3] and after[0] == term.before[0] and after[1] == term.before[1], \
            "the terminal's settings are restored"
        return status
    finally:
        term.close()
        state.close()


def test_terminal_console_and_ctrl_bracket(fernwick):
    def quit_key(term):
        os.write(term.master, b"\x1d")
        return term.proc.wait(10)

    assert run_terminal(fernwick, quit_key) == 0


def test_terminal_restored_after_a_crash_signal(fernwick):
    def crash(term):
        term.proc.send_signal(signal.SIGSEGV)
        return term.proc.wait(20)

    status = run_terminal(fernwick, crash)
    assert status != 0, status


if __name__ == "__main__":
    main_of([test_reset_keeps_the_endpoints, test_second_instance_refuses, test_sigterm_stops_cleanly,
             test_sigterm_keeps_what_python_wrote, test_bad_options, test_terminal_console_and_ctrl_bracket, test_terminal_restored_after_a_crash_signal])
