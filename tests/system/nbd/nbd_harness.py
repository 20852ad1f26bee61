"""Shared pieces of the drive-export tests: disk images, the test export process, real
clients run with timeouts, an nbdfuse mount, and a raw protocol client for the tests that
must send what no real client would.

Every wait has a time limit, so a hung server or client fails its test instead of hanging
the run. Run a test file as: /usr/bin/python3 test_x.py --export PATH/nbd_test_export
"""
import argparse
import contextlib
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
HELPER = os.path.join(ROOT, "tools", "fernwick_host.py")

EXPORT_PROGRAM = None  # set by main()
SECTOR = 512
STEP_TIMEOUT = 60  # seconds for any one external command

# Protocol numbers (as the protocol fixes them).
NBDMAGIC = 0x4E42444D41474943
IHAVEOPT = 0x49484156454F5054
OPT_REPLY_MAGIC = 0x3E889045565A9
REQUEST_MAGIC = 0x25609513
REPLY_MAGIC = 0x67446698
OPT_EXPORT_NAME, OPT_ABORT, OPT_LIST, OPT_STARTTLS, OPT_INFO, OPT_GO, OPT_STRUCTURED_REPLY = 1, 2, 3, 5, 6, 7, 8
REP_ACK, REP_SERVER, REP_INFO = 1, 2, 3
REP_ERR_UNSUP, REP_ERR_INVALID, REP_ERR_UNKNOWN = 0x80000001, 0x80000003, 0x80000006
INFO_EXPORT, INFO_NAME, INFO_DESCRIPTION, INFO_BLOCK_SIZE = 0, 1, 2, 3
CMD_READ, CMD_WRITE, CMD_DISC, CMD_FLUSH, CMD_TRIM, CMD_WRITE_ZEROES = 0, 1, 2, 3, 4, 6
FLAG_READ_ONLY, FLAG_SEND_FLUSH, FLAG_SEND_TRIM = 1 << 1, 1 << 2, 1 << 5
EPERM, EIO, EINVAL, ENOSPC = 1, 5, 22, 28


def tool_env():
    """The environment for Debian's tools: /usr/bin first, so that nbdsh's "python3" is
    Debian's (which has the libnbd module) and not another one earlier on PATH."""
    return dict(os.environ, MTOOLS_SKIP_CHECK="1", PATH="/usr/bin:/bin:/usr/sbin:/sbin:" + os.environ.get("PATH", ""))


def run(cmd, timeout=STEP_TIMEOUT, check=True, **kw):
    """Runs a command with a time limit and captured output (text unless told otherwise)."""
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    kw.setdefault("stdin", subprocess.DEVNULL)
    kw.setdefault("text", True)
    env = tool_env()
    env.update(kw.pop("env", {}))
    p = subprocess.run(cmd, timeout=timeout, env=env, **kw)
    if check and p.returncode != 0:
        raise AssertionError("%s exited %d\nstdout: %s\nstderr: %s" % (cmd, p.returncode, p.stdout, p.stderr))
    return p


# ---------------------------------------------------------------------------
# Disk images

def mbr(sectors):
    """A master boot record with one FAT16 partition from sector 1 to the end, as the board's."""
    block = bytearray(SECTOR)
    block[446:462] = struct.pack("<B3sB3sII", 0, b"\xff\xff\xff", 6, b"\xff\xff\xff", 1, sectors - 1)
    block[510:512] = b"\x55\xaa"
    return bytes(block)


def make_disk(path, sectors=8192, label="FERNWICK"):
    """Writes a whole-disk image: the MBR, then a FAT partition made by mkfs.fat."""
    part = path + ".part"
    if os.path.exists(part):
        os.unlink(part)
    run(["mkfs.fat", "-C", "-n", label, part, str((sectors - 1) * SECTOR // 1024)])
    with open(part, "rb") as f:
        data = f.read()
    os.unlink(part)
    with open(path, "wb") as f:
        f.write(mbr(sectors) + data)
        f.write(b"\0" * (sectors * SECTOR - SECTOR - len(data)))


def fsck_partition(image, workdir):
    """Checks the partition of a whole-disk image with fsck.fat -n; returns its output."""
    part = os.path.join(workdir, "fsck-part.img")
    with open(image, "rb") as src, open(part, "wb") as dst:
        src.seek(SECTOR)
        shutil.copyfileobj(src, dst)
    p = run(["fsck.fat", "-n", part], check=False)
    os.unlink(part)
    if p.returncode != 0:
        raise AssertionError("fsck.fat -n found problems:\n%s%s" % (p.stdout, p.stderr))
    return p.stdout


# ---------------------------------------------------------------------------
# The test export

class Export:
    """nbd_test_export running in the background. Use as a context manager; on exit it is
    stopped with SIGTERM and must end with status 0 and no sanitizer report."""

    def __init__(self, workdir, *args, image=None, size=None, tcp=False, sock=None):
        self.workdir = workdir
        self.sock = sock or os.path.join(workdir, "drive.sock")
        self.events = os.path.join(workdir, "events.txt")
        self.stderr_path = os.path.join(workdir, "export.err")
        cmd = [EXPORT_PROGRAM, "--socket", self.sock, "--events", self.events, "--verbose"]
        if image:
            cmd += ["--image", image]
        if size:
            cmd += ["--size", str(size)]
        if tcp:
            cmd += ["--port", "0"]
        cmd += list(args)
        open(self.events, "w").close()
        self.stderr_file = open(self.stderr_path, "w")
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=self.stderr_file, text=True)
        try:
            line = self._ready_line()
        except AssertionError:
            self.proc.stdout.close()
            self.stderr_file.close()
            raise
        self.port = int(line.split("port=")[1])

    def _ready_line(self):
        import selectors
        sel = selectors.DefaultSelector()
        sel.register(self.proc.stdout, selectors.EVENT_READ)
        if not sel.select(timeout=30):
            self.proc.kill()
            raise AssertionError("the export did not start: %s" % self.stderr())
        line = self.proc.stdout.readline()
        if not line.startswith("ready"):
            self.proc.wait(timeout=10)
            raise AssertionError("the export did not start: %s" % self.stderr())
        return line

    def stderr(self):
        if not self.stderr_file.closed:
            self.stderr_file.flush()
        with open(self.stderr_path) as f:
            return f.read()

    def uri(self):
        return "nbd+unix:///?socket=" + self.sock

    def tcp_uri(self):
        return "nbd://127.0.0.1:%d/" % self.port

    def alive(self):
        return self.proc.poll() is None

    def signal(self, sig, expect_event):
        """Sends SIGUSR1/SIGUSR2 and waits until the export has recorded the status change."""
        before = self.event_lines().count(expect_event)
        self.proc.send_signal(sig)
        deadline = time.monotonic() + 10
        while self.event_lines().count(expect_event) == before:
            if time.monotonic() > deadline:
                raise AssertionError("the export did not record %r" % expect_event)
            time.sleep(0.01)

    def event_lines(self):
        with open(self.events) as f:
            return f.read().splitlines()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise AssertionError("the export did not stop on SIGTERM")
        self.proc.stdout.close()
        self.stderr_file.close()
        err = self.stderr()
        if self.proc.returncode != 0 or "Sanitizer" in err or "runtime error" in err:
            raise AssertionError("the export ended with status %s:\n%s" % (self.proc.returncode, err))

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is None:
            self.stop()
        else:
            with contextlib.suppress(Exception):
                self.stop()


# ---------------------------------------------------------------------------
# Real clients

def fuse_skip_reason():
    """Why nbdfuse cannot mount here, or None."""
    if not os.path.exists("/dev/fuse"):
        return "needs /dev/fuse (FUSE kernel support) for nbdfuse to mount the drive"
    if os.geteuid() != 0:
        return "needs root: nbdfuse's FUSE library mounts without its setuid helper only as root"
    if shutil.which("nbdfuse") is None:
        return "nbdfuse is not installed (Debian package libnbd-bin)"
    return None


@contextlib.contextmanager
def fuse_mount(*target, readonly=False):
    """Mounts the export with nbdfuse (target: "--unix", SOCK or "--tcp", HOST, PORT) and
    yields the path of the disk file; always unmounts and waits for nbdfuse."""
    mnt = tempfile.mkdtemp(prefix="nbdfuse-")
    pidfile = os.path.join(mnt + ".pid")
    cmd = ["nbdfuse", "-P", pidfile] + (["-r"] if readonly else []) + [os.path.join(mnt, "disk")] + list(target)
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=tool_env())
    try:
        deadline = time.monotonic() + 30
        while not (os.path.exists(pidfile) and os.path.getsize(pidfile) > 0):
            if proc.poll() is not None:
                raise AssertionError("nbdfuse failed: %s" % proc.stderr.read().decode())
            if time.monotonic() > deadline:
                raise AssertionError("nbdfuse did not mount in time")
            time.sleep(0.02)
        yield os.path.join(mnt, "disk")
    finally:
        if proc.poll() is None:
            run(["fusermount", "-u", mnt], check=False)
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        proc.stdout.close()
        proc.stderr.close()
        with contextlib.suppress(OSError):
            os.unlink(pidfile)
        with contextlib.suppress(OSError):
            os.rmdir(mnt)


def nbdsh(uri, script, check=True):
    """Runs nbdsh connected to uri with a script; returns the completed process."""
    return run(["nbdsh", "-u", uri, "-c", script], check=check)


# ---------------------------------------------------------------------------
# A raw protocol client

class RawClient:
    """Speaks the protocol by hand over a Unix socket, with a timeout on every step."""

    def __init__(self, sock_path, timeout=10):
        self.s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.s.settimeout(timeout)
        self.s.connect(sock_path)
        self.handle = 0

    def close(self):
        self.s.close()

    def recv_exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.s.recv(n - len(out))
            if not chunk:
                raise EOFError("server closed the connection after %d of %d bytes" % (len(out), n))
            out += chunk
        return out

    def closed_by_server(self):
        """True when the server has closed the connection (nothing more arrives)."""
        try:
            return self.s.recv(1) == b""
        except ConnectionResetError:
            return True

    def greeting(self, client_flags=3):
        magic, opt, flags = struct.unpack(">QQH", self.recv_exact(18))
        assert (magic, opt) == (NBDMAGIC, IHAVEOPT), (hex(magic), hex(opt))
        self.s.sendall(struct.pack(">I", client_flags))
        return flags

    def send_option(self, option, data=b"", length=None):
        self.s.sendall(struct.pack(">QII", IHAVEOPT, option, len(data) if length is None else length) + data)

    def option_reply(self):
        magic, option, rtype, length = struct.unpack(">QIII", self.recv_exact(20))
        assert magic == OPT_REPLY_MAGIC, hex(magic)
        return option, rtype, self.recv_exact(length)

    def go(self, name=b"", infos=(), option=OPT_GO):
        """Sends GO (or INFO) and returns (size, flags, {info: data}, final reply type)."""
        data = struct.pack(">I", len(name)) + name + struct.pack(">H", len(infos))
        data += b"".join(struct.pack(">H", i) for i in infos)
        self.send_option(option, data)
        items = {}
        while True:
            _opt, rtype, payload = self.option_reply()
            if rtype != REP_INFO:
                break
            items[struct.unpack(">H", payload[:2])[0]] = payload[2:]
        size = flags = None
        if INFO_EXPORT in items:
            size, flags = struct.unpack(">QH", items[INFO_EXPORT])
        return size, flags, items, rtype

    def connect(self):
        """Greeting and GO for the default export; returns (size, flags)."""
        self.greeting()
        size, flags, _items, rtype = self.go()
        assert rtype == REP_ACK, hex(rtype)
        return size, flags

    def request(self, cmd, offset=0, length=0, data=b"", flags=0):
        self.handle += 1
        self.s.sendall(struct.pack(">IHHQQI", REQUEST_MAGIC, flags, cmd, self.handle, offset, length) + data)
        return self.handle

    def reply(self, handle, read_length=0):
        """Returns (error, data) of the simple reply to `handle`."""
        magic, error, got = struct.unpack(">IIQ", self.recv_exact(16))
        assert magic == REPLY_MAGIC and got == handle, (hex(magic), got, handle)
        data = self.recv_exact(read_length) if error == 0 and read_length else b""
        return error, data

    def read(self, offset, length):
        return self.reply(self.request(CMD_READ, offset, length), length)

    def write(self, offset, data, flags=0):
        return self.reply(self.request(CMD_WRITE, offset, len(data), data, flags))[0]

    def disconnect(self):
        self.request(CMD_DISC)
        self.close()


def read_back(export, offset, length):
    """Reads a range through a fresh raw connection: the server still serves correctly."""
    c = RawClient(export.sock)
    try:
        c.connect()
        error, data = c.read(offset, length)
        assert error == 0, error
        c.disconnect()
        return data
    finally:
        c.close()


class ExportTestCase(unittest.TestCase):
    """A test case with a fresh working directory and a disk image in it."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="nbd-test-")
        self.image = os.path.join(self.work, "disk.img")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def file_bytes(self, path):
        with open(path, "rb") as f:
            return f.read()


class FuseTestCase(ExportTestCase):
    """A test case that mounts the export with nbdfuse (skipped, saying why, where it cannot),
    with a whole-disk image holding an MBR and a FAT partition."""

    def setUp(self):
        super().setUp()
        reason = fuse_skip_reason()
        if reason:
            self.skipTest(reason)
        make_disk(self.image)


def main():
    global EXPORT_PROGRAM
    ap = argparse.ArgumentParser()
    ap.add_argument("--export", required=True, help="path of the nbd_test_export program")
    args, rest = ap.parse_known_args()
    EXPORT_PROGRAM = os.path.abspath(args.export)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
