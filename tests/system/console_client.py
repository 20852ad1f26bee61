"""A host's side of the board's serial console, over any byte stream.

The same code drives korrin on a pseudo-terminal and the board's console PTY (or a pyserial
port): a stream only needs write(bytes) and read_some(timeout) -> bytes.

- FdStream, SerialStream: the two kinds of stream.
- Console: reading with deadlines (read_until, expect, drain), every byte kept in `log`.
- RawRepl: a host tool's raw REPL client (commands framed by 0x04, raw-paste uploads with the
  window flow control).
- PtyProcess: a program with a new pseudo-terminal as its standard streams.

Every wait has a deadline; a missed one raises ConsoleTimeout with what was seen.
"""
import errno
import os
import select
import subprocess
import termios
import time

DEFAULT_TIMEOUT = 10.0

CTRL_A = b"\x01"
CTRL_B = b"\x02"
CTRL_C = b"\x03"
CTRL_D = b"\x04"
CTRL_E = b"\x05"

FRIENDLY_PROMPT = b">>> "
CONTINUATION_PROMPT = b"... "
RAW_BANNER = b"raw REPL; CTRL-B to exit\r\n"
PASTE_BANNER = b"\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== "


class ConsoleTimeout(AssertionError):
    pass


class ConsoleClosed(AssertionError):
    pass


class FdStream:
    """A file descriptor: a PTY's master side, or a PTY device opened by path."""

    def __init__(self, fd):
        self.fd = fd

    def write(self, data):
        view = memoryview(data)
        while view:
            n = os.write(self.fd, view)
            view = view[n:]

    def read_some(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], max(timeout, 0))
        if not ready:
            return b""
        try:
            data = os.read(self.fd, 65536)
        except OSError as e:
            if e.errno == errno.EIO:  # the other side of a PTY has closed
                raise ConsoleClosed("console closed") from None
            raise
        if not data:
            raise ConsoleClosed("console closed")
        return data

    def close(self):
        os.close(self.fd)


class SerialStream:
    """A pyserial port (imported only when used)."""

    def __init__(self, path, baudrate=115200):
        import serial
        self.port = serial.Serial(path, baudrate, timeout=0)

    def write(self, data):
        self.port.write(data)
        self.port.flush()

    def read_some(self, timeout):
        self.port.timeout = max(timeout, 0)
        data = self.port.read(max(1, self.port.in_waiting))
        self.port.timeout = 0
        return data + self.port.read(self.port.in_waiting)

    def close(self):
        self.port.close()


TITLE_START = b"\x1b]"
TITLE_END = b"\x1b\\"


class Console:
    """A console with deadlines. The status line a board sends as the terminal's window title
    (ESC "]" ... ESC "\\") is a channel of its own: it is kept out of `pending` (the bytes
    the REPL tests read) but stays in `log`."""

    def __init__(self, stream, timeout=DEFAULT_TIMEOUT):
        self.stream = stream
        self.timeout = timeout
        self.pending = bytearray()  # received, not yet consumed
        self.log = bytearray()      # everything received
        self.held = bytearray()     # the start of a title sequence still arriving

    SEND_PIECE = 256

    def send(self, data):
        """Sends data in small pieces, taking in what arrives between them, so that a long
        input whose echo fills the way back cannot stall both sides."""
        if isinstance(data, str):
            data = data.encode()
        for i in range(0, len(data), self.SEND_PIECE):
            self.stream.write(data[i:i + self.SEND_PIECE])
            if len(data) > self.SEND_PIECE:
                self._fill(time.monotonic())

    def _fill(self, deadline):
        data = self.stream.read_some(deadline - time.monotonic())
        self.log += data
        self.held += data
        while True:
            start = self.held.find(TITLE_START)
            if start < 0:
                # A lone ESC at the end may begin a title: hold it for the next bytes.
                keep = 1 if self.held.endswith(b"\x1b") else 0
                break
            end = self.held.find(TITLE_END, start)
            if end < 0:
                keep = len(self.held) - start
                break
            del self.held[start:end + len(TITLE_END)]
        cut = len(self.held) - keep
        self.pending += self.held[:cut]
        del self.held[:cut]
        return bool(data)

    def read_until(self, marker, timeout=None):
        """Everything up to and including marker."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            i = self.pending.find(marker)
            if i >= 0:
                out = bytes(self.pending[:i + len(marker)])
                del self.pending[:i + len(marker)]
                return out
            if time.monotonic() >= deadline:
                raise ConsoleTimeout("waited for %r; got %r" % (marker, bytes(self.pending[-600:])))
            self._fill(deadline)

    def read_exactly(self, n, timeout=None):
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while len(self.pending) < n:
            if time.monotonic() >= deadline:
                raise ConsoleTimeout("waited for %d bytes; got %r" % (n, bytes(self.pending[-600:])))
            self._fill(deadline)
        out = bytes(self.pending[:n])
        del self.pending[:n]
        return out

    def expect(self, expected, timeout=None):
        """The next bytes must be exactly `expected`."""
        if isinstance(expected, str):
            expected = expected.encode()
        got = self.read_exactly(len(expected), timeout)
        if got != expected:
            more = bytes(self.pending[:200])
            raise AssertionError("expected %r\n     got %r (then %r)" % (expected, got, more))
        return got

    def drain(self, quiet=0.2, timeout=None):
        """Whatever arrives until the console has been quiet for `quiet` seconds (or closed)."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        try:
            while time.monotonic() < deadline:
                if not self._fill(min(deadline, time.monotonic() + quiet)):
                    break
        except ConsoleClosed:
            pass
        out = bytes(self.pending)
        self.pending.clear()
        return out


class RawRepl:
    """A host tool's client of the raw REPL."""

    def __init__(self, console):
        self.c = console
        self.last_window = None

    def enter(self, timeout=None):
        """From the friendly prompt (or from the raw REPL itself) to the raw prompt."""
        self.c.send(b"\r" + CTRL_C + CTRL_C)
        self.c.drain(0.1)
        self.c.send(CTRL_A)
        self.c.read_until(RAW_BANNER + b">", timeout)

    def exit(self):
        """Back to the friendly REPL; returns what it shows up to its prompt."""
        self.c.send(CTRL_B)
        self.c.expect(b"\r\n")
        return self.c.read_until(FRIENDLY_PROMPT)

    def _read_parts(self, timeout):
        out = self.c.read_until(CTRL_D, timeout)[:-1]
        err = self.c.read_until(CTRL_D, timeout)[:-1]
        self.c.expect(b">", timeout)
        return out, err

    def exec_raw(self, code, timeout=None):
        """Runs code in the plain raw REPL; returns (output, error output)."""
        if isinstance(code, str):
            code = code.encode()
        self.c.send(code + CTRL_D)
        self.c.expect(b"OK", timeout)
        return self._read_parts(timeout)

    def exec_raw_paste(self, code, timeout=None, chunk=None):
        """Uploads code in raw-paste mode, never sending more than the credits allow; returns
        (output, error output), or None if the device refused raw-paste mode."""
        if isinstance(code, str):
            code = code.encode()
        self.c.send(b"\x05A\x01")
        answer = self.c.read_exactly(2, timeout)
        if answer == b"R\x00":
            self.c.expect(b">", timeout)  # the device goes on at the raw prompt
            return None
        if answer != b"R\x01":
            raise AssertionError("raw-paste answer %r" % answer)
        window = int.from_bytes(self.c.read_exactly(2, timeout), "little")
        self.last_window = window
        credit = 0      # bytes the device allows now
        sent = 0
        aborted = False
        deadline = time.monotonic() + (self.c.timeout if timeout is None else timeout)
        while sent < len(code):
            # Take every flow-control byte that has come; wait for one when out of credit.
            wait = credit == 0
            while self.c.pending or wait:
                if not self.c.pending:
                    if time.monotonic() >= deadline:
                        raise ConsoleTimeout("raw-paste: no credit after %d bytes" % sent)
                    self.c._fill(deadline)
                    continue
                b = self.c.pending[0]
                del self.c.pending[0]
                if b == 0x01:
                    credit += window
                    wait = False
                elif b == 0x04:
                    aborted = True  # the device stopped reading (a syntax error)
                    break
                else:
                    raise AssertionError("raw-paste: unexpected byte %r during the upload" % bytes([b]))
            if aborted:
                break
            n = min(credit, len(code) - sent, chunk or credit)
            self.c.send(code[sent:sent + n])
            sent += n
            credit -= n
        self.c.send(CTRL_D)
        if not aborted:
            # The acknowledgement, after any last credits.
            while True:
                b = self.c.read_exactly(1, timeout)
                if b == CTRL_D:
                    break
                if b != b"\x01":
                    raise AssertionError("raw-paste: %r before the acknowledgement" % b)
        return self._read_parts(timeout)


class PtyProcess:
    """A program whose standard streams are a new pseudo-terminal: `stream` is the master
    side, `slave_fd` stays open here so the terminal's modes can be read while it runs."""

    def __init__(self, argv, env=None, cwd=None):
        master, slave = os.openpty()
        self.slave_fd = slave
        self.stream = FdStream(master)
        self.initial_modes = self.modes()
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=cwd,
                                     start_new_session=True)

    def modes(self):
        """The terminal's (iflag, oflag, cflag, lflag) now."""
        return tuple(termios.tcgetattr(self.slave_fd)[:4])

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """The exit status (negative: the signal that ended it); kills it after timeout."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise ConsoleTimeout("the process did not end") from None

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.stream.close()
        os.close(self.slave_fd)
