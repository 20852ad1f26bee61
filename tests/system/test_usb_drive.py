"""The board's USB drive played by the host computer's real tools, unchanged: nbdfuse and
mtools copying files on and off (text, binary, long names, folders), fsck.fat on the result
of the host's and of Python's writes, nbdcopy of the whole disk against the flash and
against what Python reads, nbdsh reading the synthetic partition table, auto-reload after a
host write, the write-protection rule seen from Python, clients that break the protocol,
the TCP port, the export's description, a reset, and a board without a drive.

Needs FUSE and root for nbdfuse (each test says so and is skipped otherwise)."""
import hashlib
import os
import random
import shutil
import socket
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import Board, main_of, wait_for  # noqa: E402
import usb_host as u  # noqa: E402
from usb_host import h  # noqa: E402

WAIT_PROMPT = b"Press any key to enter the REPL. Use CTRL-D to reload."


class Work:
    """A scratch folder for local files, removed afterwards."""

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="usb-drive-")
        return self

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)


def repl(board):
    """The console at a REPL prompt (a key entered it once the program ended; a REPL holds
    auto-reload back while the test writes)."""
    con = board.console()
    con.prompt()
    return con


def waiting(board):
    """The console with the board in its wait phase after a program run (Ctrl-D at the REPL
    runs code.py again while this console listens)."""
    con = repl(board)
    con.send(b"\x04")
    con.expect(WAIT_PROMPT, timeout=20)
    return con


DIGEST = """import hashlib
def digest(path):
    h = hashlib.new('sha256')
    with open(path, 'rb') as f:
        while True:
            b = f.read(2048)
            if not b:
                return h.digest()
            h.update(b)
"""


def python_sha256(con, path):
    """The SHA-256 of a file as Python on the board reads it (digest() defined first)."""
    out = con.run("digest(%r)" % path)
    try:
        return eval(out.strip())
    except SyntaxError:
        raise AssertionError("Python could not read %s: %r" % (path, out))


def flash_partition(board, sectors):
    with open(board.path("flash.bin"), "rb") as f:
        return f.read(sectors * u.SECTOR)


def test_files_on_and_off_with_host_tools(fernwick):
    u.require_host_tools()
    rng = random.Random(5)
    files = {
        "notes.txt": b"first line\r\nsecond line\n" * 50,
        "sensor log.bin": bytes(rng.getrandbits(8) for _ in range(120000)),
        "A long file name, with Capitals and spaces.py": b"print('long names')\n",
        "lib/thermo/__init__.py": b"SCALE = 3\n",
        "lib/thermo/calibration_tables.py": b"TABLE = %r\n" % list(range(300)),
        "empty.txt": b"",
    }
    with Work() as w, Board(fernwick) as board:
        con = repl(board)
        for name, data in files.items():
            w.write(os.path.join("src", name), data)
        with u.mounted(board) as disk:
            listing = u.mtools(disk, "mdir", "-a", "-b", "::/").stdout.split()
            for name in ("::/code.py", "::/settings.toml", "::/lib/", "::/sd/", "::/boot_out.txt"):
                assert name in listing, listing
            for name in files:
                if not name.startswith("lib/"):
                    u.mtools(disk, "mcopy", "-D", "o", w.path("src", name), "::/" + name)
            u.mtools(disk, "mcopy", "-s", "-D", "o", w.path("src", "lib", "thermo"), "::/lib/")
            # Replacing a file leaves one copy with the new contents.
            files["notes.txt"] = b"rewritten\n"
            w.write("src/notes.txt", files["notes.txt"])
            u.mtools(disk, "mcopy", "-D", "o", w.path("src", "notes.txt"), "::/notes.txt")
            os.mkdir(w.path("back"))
            u.mtools(disk, "mcopy", "-s", "-n", "::/*", w.path("back"))
        for name, data in files.items():
            assert w.read(os.path.join("back", name)) == data, name
        # Python reads what the host wrote, through its own FAT volume.
        assert con.exec(DIGEST) == b""
        for name, data in files.items():
            assert python_sha256(con, "/" + name) == hashlib.sha256(data).digest(), name
        out = con.run("import thermo; thermo.SCALE")
        assert out == b"3\r\n", out
        # The whole disk: the synthetic partition table, then the flash's blocks as they are.
        disk_bytes = u.copy_whole_disk(board, w.path("whole.img"))
        sectors = len(disk_bytes) // u.SECTOR
        assert u.mbr_fields(disk_bytes[:512]) == (6, 1, sectors - 1, b"\x55\xaa")
        assert disk_bytes[u.SECTOR:] == flash_partition(board, sectors - 1)
        u.check_partition(w.path("whole.img"), w.dir)
        # nbdsh reads block 0 as the same record.
        script = "b = h.pread(512, 0); print(b[450], int.from_bytes(b[454:458], 'little'), " \
                 "int.from_bytes(b[458:462], 'little'), b[510:].hex(), h.get_size() // 512)"
        out = h.nbdsh(u.uri(board), script).stdout.split()
        assert out == ["6", "1", str(sectors - 1), "55aa", str(sectors)], out


def test_python_writes_checked_by_the_host(fernwick):
    # boot.py may write (the host is not plugged in yet); its files and boot_out.txt come out
    # whole and the volume stays clean for fsck.fat.
    u.require_host_tools()
    blob = bytes(random.Random(9).getrandbits(8) for _ in range(30000))
    boot_py = (b"data = bytes(((i * 7919) >> 3) & 255 for i in range(30000))\n"
               b"with open('/made by boot.bin', 'wb') as f:\n    f.write(data)\n"
               b"with open('/boot_notes.txt', 'w') as f:\n    f.write('written by boot.py\\n' * 20)\n"
               b"print('boot.py ran')\n")
    expected_bin = bytes(((i * 7919) >> 3) & 255 for i in range(30000))
    with Work() as w, Board(fernwick) as board:
        con = waiting(board)
        with u.mounted(board) as disk:
            u.mtools(disk, "mcopy", w.write("boot.py", boot_py), "::/boot.py")
            u.mtools(disk, "mcopy", w.write("blob.bin", blob), "::/blob.bin")
        con.expect(WAIT_PROMPT, timeout=20)  # the reload the writes caused
        board.reset()
        con.expect(WAIT_PROMPT, timeout=20)
        with u.mounted(board, readonly=True) as disk:
            for name in ("made by boot.bin", "boot_notes.txt", "boot_out.txt", "blob.bin"):
                u.mtools(disk, "mcopy", "-n", "::/" + name, w.path(name))
        assert w.read("made by boot.bin") == expected_bin
        assert w.read("boot_notes.txt") == b"written by boot.py\n" * 20
        assert w.read("blob.bin") == blob
        assert b"boot.py ran" in w.read("boot_out.txt")
        u.copy_whole_disk(board, w.path("whole.img"))
        u.check_partition(w.path("whole.img"), w.dir)


def test_host_write_reloads_the_program(fernwick):
    u.require_host_tools()
    looping = b"import time\nprint('program A running')\nwhile True:\n    time.sleep(0.05)\n"
    second = b"print('program B says', 6 * 7)\n"
    with Work() as w, Board(fernwick) as board:
        con = waiting(board)
        # Written while the board waits for a key: the new program runs once the writes have
        # been quiet for the settle time.
        with u.mounted(board) as disk:
            u.mtools(disk, "mcopy", "-D", "o", w.write("a.py", looping), "::/code.py")
            u.synchronise(disk)
            written = time.monotonic()
            con.expect(b"program A running", timeout=15)
            settle = time.monotonic() - written
            print("measured: program A started %.3f s after the host's write" % settle)
            assert 0.7 <= settle < 5, settle
            # Written while it runs: it stops at once and the new one follows.
            u.mtools(disk, "mcopy", "-D", "o", w.write("b.py", second), "::/code.py")
            u.synchronise(disk)
            out = con.expect(b"program B says 42", timeout=15)
            assert b"Code stopped by auto-reload. Reloading soon." in out, out
            con.expect(WAIT_PROMPT, timeout=10)
        # A write that touches only the boot sector (below the first FAT) does not reload.
        script = "b = h.pread(512, 512); h.pwrite(b, 512); h.flush(); print('ok')"
        assert h.nbdsh(u.uri(board), script).stdout.strip() == "ok"
        quiet = con.read_available(2.0)
        assert b"program B" not in quiet and b"soft reboot" not in quiet, quiet
        assert b"Status: No media" not in board.log().encode()


def test_python_is_refused_while_the_host_may_write(fernwick):
    with Board(fernwick) as board:
        con = repl(board)
        for line in ("open('/new.txt', 'w')", "open('/code.py', 'a')"):
            out = con.run(line)
            assert b"OSError: [Errno 30]" in out, (line, out)
        assert con.run("open('/code.py').read()") == b"'print(\"Hello World!\")\\n'\r\n"


class Raw(h.RawClient):
    def __init__(self, board):
        super().__init__(u.drive_socket(board), timeout=10)


def served(board):
    """A fresh client connects, reads the partition table and leaves cleanly."""
    c = Raw(board)
    try:
        size, flags = c.connect()
        error, block = c.read(0, 512)
        assert error == 0 and block[510:] == b"\x55\xaa", error
        c.disconnect()
        return size, flags
    finally:
        c.close()


def test_clients_that_break_the_protocol(fernwick):
    with Board(fernwick) as board:
        con = repl(board)
        size, flags = served(board)
        assert flags & h.FLAG_READ_ONLY == 0 and size > 0
        log = board.log()
        assert "FERNWICK" in log and "Fernwick Console" in log, log
        # Garbage instead of the client's flags and options.
        c = Raw(board)
        c.recv_exact(18)
        c.s.sendall(b"\xff" * 4 + os.urandom(200))
        assert c.closed_by_server()
        c.close()
        # Offsets past the end are refused and the connection goes on.
        c = Raw(board)
        c.connect()
        for offset, length in ((size, 512), (size - 100, 200), (2 ** 63, 1)):
            error, _ = c.read(offset, length)
            assert error == h.EINVAL, (offset, error)
        error, _ = c.read(size - 512, 512)
        assert error == 0
        c.disconnect()
        # A write announcing 64 MB: the connection ends without the payload being taken.
        c = Raw(board)
        c.connect()
        c.request(h.CMD_WRITE, 512, 64 * 1024 * 1024, b"\0" * 1000)
        with_reply = c.s.recv(16)
        assert len(with_reply) in (0, 16)
        assert c.closed_by_server()
        c.close()
        # A client gone in the middle of a write's payload: nothing of it is written.
        before = served(board)
        c = Raw(board)
        c.connect()
        error, sector = c.read(100 * 512, 512)
        assert error == 0
        c.request(h.CMD_WRITE, 100 * 512, 4096, b"\xaa" * 1000)
        c.close()
        c = Raw(board)
        c.connect()
        assert c.read(100 * 512, 512) == (0, sector)
        c.disconnect()
        # A client that disconnects in the middle of a request header.
        c = Raw(board)
        c.connect()
        c.s.sendall(struct.pack(">IHH", h.REQUEST_MAGIC, 0, h.CMD_READ))
        c.close()
        assert served(board) == before
        # The board kept running all along.
        assert con.run("6 * 7") == b"42\r\n"


def test_no_medium_without_a_drive(fernwick):
    # The boot button held through the safe-mode window on a blank flash: the drive is not
    # created, and the host sees the unit with no medium in it.
    board = Board(fernwick)
    board.start(wait_console=False)
    wait_for(lambda: os.path.exists(board.path("pins.sock")), what="DIR/pins.sock")
    pins = board.pins()
    assert pins.request("set USER_K1 0") == "ok"
    with board:
        u.drive_socket(board)
        assert pins.request("set USER_K1 1") == "ok"
        out = h.run(["nbdinfo", u.uri(board)]).stdout
        assert "export-size: 0" in out and "is_read_only: true" in out, out
        assert "Status: No media" in board.log()
        if u.skip_reason() is None:
            p = h.run(["/usr/bin/python3", h.HELPER, "--state", board.state_dir, "ls"], check=False)
            assert p.returncode == 1 and "no medium" in p.stderr, (p.returncode, p.stderr)


def free_tcp_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def test_tcp_port_description_and_reset(fernwick):
    port = free_tcp_port()
    board = Board(fernwick, args=["--nbd-port", str(port)])
    with board:
        con = repl(board)
        sock = u.drive_socket(board)
        for where in (u.uri(board), "nbd://127.0.0.1:%d/" % port):
            out = h.run(["nbdinfo", where]).stdout
            assert 'export="FERNWICK"' in out, out
            # The description is the device as a host lists it: identity, then functions.
            assert ("description: Renesas Electronics Corporation DA14695 Development Kit USB (USB 1209:000c, "
                    "release 4.04, class ef/02/01, serial number none): cdc_acm_0 \"Fernwick Console\", "
                    "msc_0 (disk FERNWICK, Zephyr FlashDisk 0.00)") in out, out
            assert "is_read_only: false" in out, out
        # A reset unplugs the drive: the host's connection ends; the endpoints keep their
        # paths, and the drive is served again after the start.
        c = Raw(board)
        c.connect()
        board.reset()
        assert c.closed_by_server()
        c.close()
        con.expect(WAIT_PROMPT, timeout=20)
        served(board)
        assert "is_read_only: false" in h.run(["nbdinfo", "nbd://127.0.0.1:%d/" % port]).stdout
        assert board.stop() == 0
        assert not os.path.exists(sock), "the drive's socket goes with the board"


if __name__ == "__main__":
    main_of([test_files_on_and_off_with_host_tools, test_python_writes_checked_by_the_host,
             test_host_write_reloads_the_program, test_python_is_refused_while_the_host_may_write,
             test_clients_that_break_the_protocol, test_tcp_port_description_and_reset,
             test_no_medium_without_a_drive])
