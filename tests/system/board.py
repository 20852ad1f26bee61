"""A simulated board for system tests: start `fernwick` in a temporary state directory,
talk to its console (pyserial on DIR/console) and its pins (DIR/pins.sock), reset and stop
it. Every wait has a time limit, so a hung board fails the test instead of hanging it.

    with Board(fernwick) as board:
        con = board.console()
        con.send(b"1+2\\r")
        con.expect(b"3\\r\\n")
        assert con.exec("for i in range(2):\\n    print(i)\\n") == b"0\\r\\n1\\r\\n"
        pins = board.pins()
        assert pins.request("get LED").startswith("P1_01 ")
    # leaving the block stops the board with SIGTERM and checks its exit status is 0

Runs under Debian's /usr/bin/python3 (python3-serial).
"""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import serial

DEFAULT_TIMEOUT = 10.0


class BoardError(AssertionError):
    pass


def wait_for(cond, timeout=DEFAULT_TIMEOUT, what="condition"):
    """Polls cond() until it is true; raises BoardError after `timeout` seconds."""
    end = time.monotonic() + timeout
    while True:
        value = cond()
        if value:
            return value
        if time.monotonic() > end:
            raise BoardError("timed out waiting for " + what)
        time.sleep(0.01)


class Console:
    """The board's console as a host sees it through pyserial."""

    def __init__(self, path, timeout=DEFAULT_TIMEOUT):
        self.port = serial.Serial(path, baudrate=115200, timeout=0.05)
        self.timeout = timeout
        self.pending = b""

    def send(self, data):
        self.port.write(data)
        self.port.flush()

    def read_available(self, duration=0.2):
        """Everything that arrives within `duration` seconds (plus what was pending)."""
        end = time.monotonic() + duration
        while time.monotonic() < end:
            self.pending += self.port.read(4096)
        data, self.pending = self.pending, b""
        return data

    def expect(self, pattern, timeout=None):
        """Reads until `pattern` (bytes, or a compiled bytes regex) appears; returns what was
        read up to and including the match and keeps the rest. Raises BoardError with what
        arrived if it does not appear in time."""
        end = time.monotonic() + (timeout if timeout is not None else self.timeout)
        while True:
            if isinstance(pattern, bytes):
                i = self.pending.find(pattern)
                stop = i + len(pattern) if i >= 0 else -1
            else:
                m = pattern.search(self.pending)
                stop = m.end() if m else -1
            if stop >= 0:
                data, self.pending = self.pending[:stop], self.pending[stop:]
                return data
            if time.monotonic() > end:
                raise BoardError("console: %r did not arrive; got %r" % (pattern, self.pending))
            self.pending += self.port.read(4096)

    def prompt(self):
        """Asks for a fresh prompt and waits for it."""
        self.send(b"\r")
        return self.expect(b">>> ")

    def run(self, line, timeout=None):
        """Types one line at the prompt; returns the output before the next prompt. A long
        line goes in paced pieces (see send_paced)."""
        if len(line) > 64:
            self.send_paced(line.encode())  # the echo of the line is read here
            self.send(b"\r")
            echo = b"\r\n"
        else:
            self.send(line.encode() + b"\r")
            echo = line.encode() + b"\r\n"
        out = self.expect(b">>> ", timeout)
        return out[len(echo):-4] if out.startswith(echo) else out[:-4]

    def interrupt(self, what="KeyboardInterrupt"):
        """Sends Ctrl-C to a running program and waits for the prompt and the traceback;
        returns the output and the seconds from the key to the prompt."""
        t0 = time.monotonic()
        self.send(b"\x03")
        out = self.expect(b">>> ", timeout=5)
        took = time.monotonic() - t0
        assert b"KeyboardInterrupt" in out, out
        print("measured: %s %.3f s after Ctrl-C" % (what, took))
        return out, took

    def send_paced(self, data, chunk=32, timeout=None):
        """Sends `data` (printable text without line ends) in pieces, each once the previous
        one came back as echo: the board's receive queue (128 bytes) drops what arrives
        while it is full."""
        for i in range(0, len(data), chunk):
            piece = data[i:i + chunk]
            self.send(piece)
            self.expect(piece, timeout)

    def exec(self, code, timeout=None):
        """Runs `code` (a block of any number of lines) at the prompt and returns what it
        printed, tracebacks included (bytes with \r\n line ends)."""
        line = ("exec(%r)" % code).encode()
        self.send_paced(line, timeout=timeout)
        self.send(b"\r")
        out = self.expect(b">>> ", timeout)
        out = out[:-4]
        return out[2:] if out.startswith(b"\r\n") else out

    def close(self):
        self.port.close()


class Pins:
    """A connection to the pin bank: one answer line per request; after watch(), lines()
    gives the streamed changes."""

    def __init__(self, path, timeout=DEFAULT_TIMEOUT):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(path)
        self.buf = b""

    def line(self, timeout=None):
        if timeout is not None:
            self.sock.settimeout(timeout)
        while b"\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise BoardError("pins.sock closed")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode("utf-8", "replace")

    def request(self, text):
        self.sock.sendall(text.encode() + b"\n")
        return self.line()

    def watch(self):
        answer = self.request("watch")
        if answer != "ok":
            raise BoardError("watch answered %r" % answer)

    def lines(self, duration):
        """Every streamed line within `duration` seconds."""
        out = []
        end = time.monotonic() + duration
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return out
            try:
                out.append(self.line(timeout=left))
            except socket.timeout:
                return out

    def close(self):
        self.sock.close()


class Board:
    """One fernwick process on its own state directory (a new temporary one unless given)."""

    def __init__(self, fernwick, state_dir=None, args=(), env=None, stdio=False, **popen):
        self.fernwick = fernwick
        self.own_dir = state_dir is None
        self.state_dir = state_dir or tempfile.mkdtemp(prefix="fernwick-board-")
        self.args = list(args)
        self.env = dict(os.environ, **(env or {}))
        self.stdio = stdio
        self.popen = popen
        self.proc = None
        self.opened = []

    def path(self, entry):
        return os.path.join(self.state_dir, entry)

    def start(self, wait_console=True):
        cmd = [self.fernwick, "--state", self.state_dir] + self.args
        if not self.stdio:
            cmd.append("--no-stdio")
            self.popen.setdefault("stdin", subprocess.DEVNULL)
        self.proc = subprocess.Popen(cmd, env=self.env, **self.popen)
        if wait_console:
            wait_for(lambda: os.path.exists(self.path("console")) or self.proc.poll() is not None,
                     what="DIR/console")
            if self.proc.poll() is not None:
                raise BoardError("fernwick exited with status %d" % self.proc.returncode)
        return self

    def console(self):
        c = Console(self.path("console"))
        self.opened.append(c)
        return c

    def pins(self):
        p = Pins(self.path("pins.sock"))
        self.opened.append(p)
        return p

    def send_signal(self, sig):
        self.proc.send_signal(sig)

    def reset(self):
        """Presses the reset button (SIGUSR1): the firmware starts again, endpoints stay."""
        self.send_signal(signal.SIGUSR1)

    def wait(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise BoardError("fernwick did not exit within %.0f s" % timeout)

    def stop(self, sig=signal.SIGTERM, timeout=DEFAULT_TIMEOUT):
        """Sends `sig` and returns the exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        return self.wait(timeout)

    def log(self):
        try:
            with open(self.path("log"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def close(self):
        for o in self.opened:
            try:
                o.close()
            except OSError:
                pass
        self.opened = []
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.own_dir:
            shutil.rmtree(self.state_dir, ignore_errors=True)

    def __enter__(self):
        if self.proc is None:
            self.start()
        return self

    def __exit__(self, exc_type, exc, tb):
        try:
            if exc_type is None and self.proc.poll() is None:
                status = self.stop()
                if status != 0:
                    raise BoardError("fernwick stopped with status %d" % status)
        finally:
            self.close()


class Skipped(Exception):
    """Raised by a test whose host tools this machine lacks: reported as a skip, not a pass."""


def main_of(tests):
    """The entry of a test file: `--fernwick PATH`, then each test function by name; prints
    a summary line and exits non-zero on a failure."""
    import argparse
    import traceback

    ap = argparse.ArgumentParser()
    ap.add_argument("--fernwick", required=True)
    ap.add_argument("only", nargs="*")
    opts = ap.parse_args()
    failed = skipped = 0
    for t in tests:
        if opts.only and t.__name__ not in opts.only:
            continue
        start = time.monotonic()
        try:
            t(opts.fernwick)
            print("ok   %s (%.1f s)" % (t.__name__, time.monotonic() - start), flush=True)
        except Skipped as why:
            skipped += 1
            print("skip %s: %s" % (t.__name__, why), flush=True)
        except Exception:
            failed += 1
            print("FAIL %s" % t.__name__, flush=True)
            traceback.print_exc()
    ran = len(tests) if not opts.only else len(opts.only)
    print("%d passed, %d failed, %d skipped" % (ran - failed - skipped, failed, skipped))
    raise SystemExit(1 if failed else 0)
