"""The boot and run cycle on a fresh board: the drive made on first start (checked with
mtools and fsck.fat on flash.bin once the board has stopped: the flash area holds the FAT
volume from its first byte), boot.py with its output in boot_out.txt, the program run and
its messages in order, the wait for a key, the REPL and repl.py, Ctrl-D running the program
again, an exception's traceback, and whole-board power cuts while boot.py rewrites files.

Files are put on the drive with mtools while the board is stopped (the board's own USB
drive is not served yet). Console output before the host opens the PTY is lost, as with a
real serial port, so each run's messages are read after a Ctrl-D from the wait phase."""
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import Board, main_of  # noqa: E402
from console_client import CTRL_D, FRIENDLY_PROMPT, Console, FdStream  # noqa: E402

LINE_CLEAR = b"\x1b[2K\x1b[0G"
PRESS_ANY_KEY = (b"Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n"
                 b"\r\nPress any key to enter the REPL. Use CTRL-D to reload.\r\n")
DONE = b"\r\nCode done running.\r\n"
BOOT_TIMEOUT = 8


def console_of(board):
    return Console(FdStream(os.open(board.path("console"), os.O_RDWR | os.O_NOCTTY)))


def run_again(con):
    """Ctrl-D in the wait phase: the whole output of the next program run, up to the prompt
    block (inclusive), with the status line taken out."""
    con.send(CTRL_D)
    return con.read_until(PRESS_ANY_KEY, BOOT_TIMEOUT)


def program_run(name, output):
    return b"soft reboot\r\n" + LINE_CLEAR + name + b" output:\r\n" + output + DONE + LINE_CLEAR + PRESS_ANY_KEY


def mtools(*args, check=True):
    r = subprocess.run(list(args), capture_output=True, timeout=30)
    if check and r.returncode != 0:
        raise AssertionError("%s: %r" % (args, r.stderr))
    return r


def put(image, name, text):
    with tempfile.NamedTemporaryFile("wb", delete=False) as f:
        f.write(text.encode() if isinstance(text, str) else text)
    try:
        mtools("mcopy", "-o", "-i", image, f.name, "::/" + name)
    finally:
        os.unlink(f.name)


def get(image, name):
    r = mtools("mtype", "-i", image, "::/" + name, check=False)
    return r.stdout if r.returncode == 0 else None


def listing(image, path="::/"):
    """{name: size or 'dir'} of a directory (long names), hidden entries included."""
    out = mtools("mdir", "-a", "-i", image, path).stdout.decode()
    entries = {}
    for line in out.splitlines():
        m = re.match(r"^(\S+)\s+(\S*)\s+(<DIR>|\d+)\s+\S+\s+\S+\s*(.*)$", line)
        if m and not line.startswith(" "):
            short, ext, size, long_name = m.groups()
            name = long_name.strip() or (short + ("." + ext if ext else ""))
            if name not in (".", ".."):
                entries[name] = "dir" if size == "<DIR>" else int(size)
    return entries


def fsck_clean(image):
    r = subprocess.run(["/usr/sbin/fsck.fat", "-n", image], capture_output=True, timeout=30)
    return r.returncode, r.stdout.decode() + r.stderr.decode()


def test_first_boot_makes_the_drive(fernwick):
    with Board(fernwick) as board:
        con = console_of(board)
        assert run_again(con) == program_run(b"code.py", b"Hello World!\r\n")
        log = board.log()
        assert "  erase page size 4096\n  blocks per page 8\n" in log, log


def test_drive_contents_and_boot_out(fernwick):
    state = tempfile.mkdtemp(prefix="fernwick-cycle-")
    try:
        with Board(fernwick, state_dir=state, args=["--uid", "00112233445566778899aabbccddeeff"]) as board:
            con = console_of(board)
            run_again(con)
        image = os.path.join(state, "flash.bin")
        assert listing(image) == {
            ".fseventsd": "dir", ".metadata_never_index": 0, ".Trashes": 0, ".Trash-1000": 0, "sd": "dir",
            "settings.toml": 0, "code.py": 22, "lib": "dir", "boot_out.txt": len(get(image, "boot_out.txt")),
        }
        assert listing(image, "::/sd") == {"placeholder.txt": 57}
        assert listing(image, "::/.fseventsd") == {"no_log": 0}
        assert listing(image, "::/lib") == {}
        assert get(image, "code.py") == b'print("Hello World!")\n'
        assert get(image, "sd/placeholder.txt") == b"SD cards mounted at /sd will hide this file from Python.\n"
        label = mtools("mlabel", "-s", "-i", image, "::").stdout.decode()
        assert "FERNWICK" in label, label
        status, report = fsck_clean(image)
        assert status == 0, report
        boot_out = get(image, "boot_out.txt")
        assert re.fullmatch(
            rb"Fernwick \S+ on \d{4}-\d\d-\d\d; DA14695 Development Kit USB with da14695\r\n"
            rb"Board ID:renesas_da14695_dk_usb\r\nUID:00112233445566778899AABBCCDDEEFF0{32}\r\n", boot_out), boot_out

        # boot.py's output joins boot_out.txt; the programs and repl.py come next.
        put(image, "boot.py", 'print("booting", 6 * 7)\n')
        put(image, "code.py", "def f():\n    raise ValueError('broken')\n\nprint('before')\nf()\n")
        put(image, "repl.py", "greeting = 'from repl.py'\nprint(greeting)\n")
        with Board(fernwick, state_dir=state) as board:
            con = console_of(board)
            out = run_again(con)
            assert out == program_run(
                b"code.py",
                b"before\r\nTraceback (most recent call last):\r\n"
                b'  File "code.py", line 5, in <module>\r\n  File "code.py", line 2, in f\r\n'
                b"ValueError: broken\r\n"), out
            # Any key: the REPL, after repl.py, in the same instance.
            con.send(b"x")
            out = con.read_until(FRIENDLY_PROMPT, BOOT_TIMEOUT)
            assert out.startswith(LINE_CLEAR + b"repl.py output:\r\nfrom repl.py\r\n"), out
            con.send(b"greeting\r")
            con.expect(b"greeting\r\n'from repl.py'\r\n" + FRIENDLY_PROMPT)
            # Python may not write while the host may: the drive is read-only to it.
            con.send(b"open('/x.txt', 'w')\r")
            out = con.read_until(FRIENDLY_PROMPT)
            assert b"OSError: [Errno 30]" in out, out
            # Ctrl-D at the prompt: a soft reboot runs the program again in a fresh instance.
            con.send(CTRL_D)
            out = con.read_until(PRESS_ANY_KEY, BOOT_TIMEOUT)
            assert out.startswith(b"\r\nsoft reboot\r\n" + LINE_CLEAR + b"code.py output:\r\nbefore\r\n"), out
            con.send(b"\r")
            con.read_until(FRIENDLY_PROMPT, BOOT_TIMEOUT)
            con.send(b"greeting\r")
            out = con.read_until(FRIENDLY_PROMPT)
            assert b"'from repl.py'" in out, "repl.py ran for this REPL too"
        boot_out = get(image, "boot_out.txt")
        assert boot_out.endswith(b"\r\nboot.py output:\r\nbooting 42\r\n"), boot_out
        assert b"\x1b" not in boot_out, "the line clear is not captured"

        # The same boot output again: boot_out.txt is not rewritten, the flash not touched.
        with open(image, "rb") as f:
            before = f.read()
        with Board(fernwick, state_dir=state) as board:
            run_again(console_of(board))
        with open(image, "rb") as f:
            assert f.read() == before, "an unchanged boot left the flash as it was"
        # Boot output past 486 bytes is cut there, with a note.
        put(image, "boot.py", "for i in range(60):\n    print('line %02d' % i)\n")
        with Board(fernwick, state_dir=state) as board:
            run_again(console_of(board))
        boot_out = get(image, "boot_out.txt")
        assert len(boot_out) == 486 + len(b"[truncated due to length]\n"), boot_out
        assert boot_out.endswith(b"[truncated due to length]\n") and b"line 00\r\n" in boot_out, boot_out
    finally:
        subprocess.run(["rm", "-rf", state])


# Program lists: which file runs, the double-extension warning, a run without a program,
# sys.exit() going straight to the REPL.
def test_program_choice(fernwick):
    state = tempfile.mkdtemp(prefix="fernwick-cycle-")
    image = os.path.join(state, "flash.bin")
    try:
        with Board(fernwick, state_dir=state) as board:
            run_again(console_of(board))
        cases = [
            ({"code.txt": "print('txt')\n"}, b"code.txt", b"txt\r\n", b""),
            ({"code.txt": None, "code.py": None, "code.py.txt": "print('two')\n"}, b"code.py.txt", b"two\r\n",
             b"WARNING: Your code filename has two extensions\r\n"),
            ({"code.py.txt": None}, None, b"", b""),
        ]
        for files, name, output, warning in cases:
            for fname, text in files.items():
                if text is None:
                    mtools("mdel", "-i", image, "::/" + fname, check=False)
                else:
                    put(image, fname, text)
            with Board(fernwick, state_dir=state) as board:
                out = run_again(console_of(board))
                head = b"soft reboot\r\n" + (LINE_CLEAR + name + b" output:\r\n" if name else b"")
                assert out == head + output + warning + DONE + LINE_CLEAR + PRESS_ANY_KEY, (name, out)
        put(image, "main.py", "import sys\nprint('leaving')\nsys.exit()\n")
        with Board(fernwick, state_dir=state) as board:
            con = console_of(board)
            con.send(CTRL_D)
            out = con.read_until(FRIENDLY_PROMPT, BOOT_TIMEOUT)
            assert b"main.py output:\r\nleaving\r\n" + DONE in out, out
            assert b"Press any key" not in out, "no wait phase after sys.exit()"
    finally:
        subprocess.run(["rm", "-rf", state])


# Power cuts of the whole board while boot.py writes and rewrites files: every start after
# one boots to the wait phase, fsck.fat finds nothing worse than lost clusters, and what was
# on the drive before is intact.
WRITER = """
for i in range(40):
    name = '/w%d.txt' % (i % 5)
    with open(name, 'w') as f:
        f.write(('%d ' % i) * (50 + 37 * i))
"""

FSCK_HARMLESS = re.compile(r"^(fsck\.fat .*|.*: \d+ files, \d+/\d+ clusters|Checking for unused clusters\.|"
                           r"Reclaimed \d+ unused clusters? .*|Leaving filesystem unchanged\.|/.*|"
                           r"  Truncating file to \d+ bytes\.|  File size is \d+ bytes, cluster chain length is > .*|)$")


def test_power_cuts_while_boot_py_writes(fernwick):
    state = tempfile.mkdtemp(prefix="fernwick-cycle-")
    image = os.path.join(state, "flash.bin")
    keep = "kept across cuts\n" * 40
    try:
        with Board(fernwick, state_dir=state) as board:
            run_again(console_of(board))
        put(image, "keep.txt", keep)
        put(image, "boot.py", WRITER)
        pristine = open(image, "rb").read()
        rng = random.Random(14695)
        cut_runs = 0
        for n in range(6):
            with open(image, "wb") as f:
                f.write(pristine)
            cut = rng.randrange(1, 700)
            board = Board(fernwick, state_dir=state, env={"FERNWICK_FLASH_CUT": str(cut),
                                                         "FERNWICK_FLASH_TORN": "1" if n % 2 else "0"})
            board.start(wait_console=False)
            try:
                status = board.proc.wait(15)
            except subprocess.TimeoutExpired:
                status = board.stop()  # the cut lay beyond this run's operations
            board.close()
            cut_runs += status == 75
            with Board(fernwick, state_dir=state) as board:
                out = run_again(console_of(board))
                assert out.endswith(PRESS_ANY_KEY), (cut, out)
            status, report = fsck_clean(image)
            bad = [line for line in report.splitlines() if not FSCK_HARMLESS.match(line)]
            assert status in (0, 1) and not bad, (cut, report)
            assert get(image, "keep.txt") == keep.encode(), cut
            assert get(image, "code.py") == b'print("Hello World!")\n', cut
        assert cut_runs >= 4, "most runs were cut (%d)" % cut_runs
    finally:
        subprocess.run(["rm", "-rf", state])


def test_power_cuts_while_the_first_start_makes_the_drive(fernwick):
    # Cut points from the making of the file system to the last of the first files: the start
    # after the cut always finds the whole fresh drive (made again when the cut left it
    # unfinished), never a volume without its label, code.py or lib.
    first_files = {".fseventsd": "dir", ".metadata_never_index": 0, ".Trashes": 0, ".Trash-1000": 0,
                   "sd": "dir", "settings.toml": 0, "code.py": 22, "lib": "dir"}
    cut_runs = 0
    for cut in (20, 60, 75, 90, 110, 140):
        state = tempfile.mkdtemp(prefix="fernwick-cycle-")
        image = os.path.join(state, "flash.bin")
        try:
            board = Board(fernwick, state_dir=state, env={"FERNWICK_FLASH_CUT": str(cut)})
            board.start(wait_console=False)
            try:
                cut_runs += board.proc.wait(15) == 75
            except subprocess.TimeoutExpired:
                board.stop()
            board.close()
            with Board(fernwick, state_dir=state) as board:
                run_again(console_of(board))
            status, report = fsck_clean(image)
            assert status == 0, (cut, report)
            files = listing(image)
            assert {k: v for k, v in files.items() if k != "boot_out.txt"} == first_files, (cut, files)
            label = mtools("mlabel", "-s", "-i", image, "::").stdout
            assert b"FERNWICK" in label, (cut, label)
        finally:
            subprocess.run(["rm", "-rf", state])
    assert cut_runs >= 5, "most runs were cut (%d)" % cut_runs


if __name__ == "__main__":
    main_of([test_first_boot_makes_the_drive, test_drive_contents_and_boot_out, test_program_choice,
             test_power_cuts_while_boot_py_writes, test_power_cuts_while_the_first_start_makes_the_drive])
