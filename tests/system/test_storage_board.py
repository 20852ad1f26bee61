"""storage and os on the board's internal drive: Python may not write while the host may
(OSError 30), storage.remount switches that (and the host, through the drive's NBD export,
then finds it read-only), what a run mounts and its current directory end
with the run, and storage.erase_filesystem gives back the first-boot drive (checked with mtools
on flash.bin once the board has stopped)."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import Board, main_of  # noqa: E402
from board_repl import PRESS_ANY_KEY, repl, run_again, to_repl  # noqa: E402
from host_writes import drive_uri, host_may_write  # noqa: E402
from test_run_cycle import BOOT_TIMEOUT, console_of, get, listing  # noqa: E402

FIRST_BOOT = {".fseventsd": "dir", ".metadata_never_index": 0, ".Trashes": 0, ".Trash-1000": 0, "sd": "dir",
              "settings.toml": 0, "code.py": 22, "lib": "dir"}
RAMDISK = ("class RAMDisk:\n"
           "    def __init__(self, n): self.data = bytearray(n * 512)\n"
           "    def readblocks(self, n, buf): buf[:] = self.data[n * 512:n * 512 + len(buf)]\n"
           "    def writeblocks(self, n, buf): self.data[n * 512:n * 512 + len(buf)] = buf\n"
           "    def ioctl(self, op, arg): return len(self.data) // 512 if op == 4 else 512 if op == 5 else 0\n")


def next_run(con):
    """The next program run from the wait phase, then the REPL."""
    out = run_again(con)
    to_repl(con)
    return out


def test_write_permission_mounts_and_the_current_directory(fernwick):
    with Board(fernwick) as board:
        con = console_of(board)
        next_run(con)
        repl(con, "import os, storage")
        for stmt in ("open('/new.txt', 'w')", "os.mkdir('/new')", "os.remove('/code.py')",
                     "os.rename('/code.py', '/c.py')", "os.rmdir('/lib')", "storage.getmount('/').label = 'X'"):
            assert b"OSError: [Errno 30]" in repl(con, stmt), stmt
        assert repl(con, "storage.getmount('/').readonly") == b"True\r\n"
        for path in ("/lib", "/sd", "/missing"):
            assert b"OSError: [Errno 22]" in repl(con, "storage.remount(%r, False)" % path), path
        uri = drive_uri(board)
        assert uri is not None, "the board serves no USB drive (DIR/drive.sock)"
        assert host_may_write(uri)
        # Given to Python: it writes and the host may not; given back, the other way round.
        repl(con, "storage.remount('/', readonly=False)")
        assert repl(con, "storage.getmount('/').readonly") == b"False\r\n"
        assert not host_may_write(uri)
        out = repl(con, "os.mkdir('/data'); f = open('/data/a.txt', 'w'); n = f.write('abc'); f.close(); "
                        "os.rename('/data/a.txt', '/data/b.txt'); print(os.listdir('/data'), os.stat('/data/b.txt')[6])")
        assert out == b"['b.txt'] 3\r\n", out
        repl(con, "storage.remount('/', True)")
        assert b"OSError: [Errno 30]" in repl(con, "os.remove('/data/b.txt')")
        assert host_may_write(uri)
        # The switch outlives the run that set it (it lives with the drive until a reset).
        repl(con, "storage.remount('/', False)")
        next_run(con)
        assert repl(con, "import os, storage; os.remove('/data/b.txt'); os.rmdir('/data'); 'data' in os.listdir()") \
            == b"False\r\n"

        # A volume the program mounts, and its current directory, end with the run.
        repl(con, "exec(%r)" % RAMDISK)
        out = repl(con, "d = RAMDisk(64); storage.VfsFat.mkfs(d); storage.mount(storage.VfsFat(d), '/sd'); "
                        "os.chdir('/sd'); f = open('x', 'w'); n = f.write('on the card'); f.close(); "
                        "print(os.listdir(), os.listdir('/sd'), os.getcwd())")
        assert out == b"['x'] ['x'] /sd\r\n", out
        assert b"OSError: [Errno 1]" in repl(con, "os.rename('/sd/x', '/x')")
        next_run(con)
        out = repl(con, "import os, storage; print(os.getcwd(), os.listdir('/sd'))")
        assert out == b"/ ['placeholder.txt']\r\n", out
        assert b"OSError: [Errno 22]" in repl(con, "storage.getmount('/sd')")
        assert b"RuntimeError: Cannot change USB devices now" in repl(con, "storage.disable_usb_drive()")


def test_erase_filesystem(fernwick):
    state = tempfile.mkdtemp(prefix="fernwick-erase-")
    image = os.path.join(state, "flash.bin")
    try:
        with Board(fernwick, state_dir=state) as board:
            con = console_of(board)
            next_run(con)
            repl(con, "import os, storage; storage.remount('/', False)")
            repl(con, "os.mkdir('/lib/pkg'); f = open('/lib/pkg/m.py', 'w'); f.write('x = 1\\n'); f.close()")
            repl(con, "f = open('/code.py', 'w'); f.write('print(\"mine\")\\n'); f.close()")
            repl(con, "f = open('/settings.toml', 'w'); f.write('a = 1\\n'); f.close()")
            assert b"NotImplementedError: extended=True" in repl(con, "storage.erase_filesystem(extended=True)")
            assert b"'pkg'" in repl(con, "os.listdir('/lib')"), "nothing changed"
            # The drive is made again and the board starts afresh, running the first program.
            con.send(b"storage.erase_filesystem()\r")
            out = con.read_until(PRESS_ANY_KEY, BOOT_TIMEOUT + 5)
            assert b"code.py output:\r\nHello World!\r\n" in out, out
            to_repl(con)
            assert repl(con, "import storage; storage.getmount('/').readonly") == b"True\r\n", "protection back on"
        files = listing(image)
        assert files == dict(FIRST_BOOT, **{"boot_out.txt": files.get("boot_out.txt")}), files
        assert listing(image, "::/lib") == {}
        assert get(image, "code.py") == b'print("Hello World!")\n'
        assert get(image, "sd/placeholder.txt") == b"SD cards mounted at /sd will hide this file from Python.\n"
    finally:
        for root, dirs, names in os.walk(state, topdown=False):
            for n in names:
                os.unlink(os.path.join(root, n))
            for d in dirs:
                os.rmdir(os.path.join(root, d))
        os.rmdir(state)


if __name__ == "__main__":
    main_of([test_write_permission_mounts_and_the_current_directory, test_erase_filesystem])
