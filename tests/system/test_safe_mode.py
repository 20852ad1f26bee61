"""Safe mode on the whole board: the window after each reset with the status LED flashing
yellow four times, the boot button (USER_K1) in that window, a programmatic request, no drive
when the flash holds no file system and none may be made, a fault mapped to a reason, and a
second fault while in safe mode. In every safe mode boot.py, code.py and repl.py do not run,
the wait phase explains why, and the REPL still works; one reset later the board runs
normally again.

The console and pins.sock stay connected across resets (the reset button is SIGUSR1), so the
wait-phase text of each start is read from the console as it comes."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import Board, main_of, wait_for  # noqa: E402
from board_repl import PRESS_ANY_KEY, repl, run_again, to_repl, write_files  # noqa: E402
from test_run_cycle import BOOT_TIMEOUT, console_of  # noqa: E402

SAFE_MODE_BLOCK = b"Running in safe mode! Not running saved code.\r\n\r\nYou are in safe mode because:\r\n"
EXIT_SAFE_MODE = b"\r\nPress reset to exit safe mode.\r\n"
CRASH = b"Fernwick core code crashed hard. Whoops!\r\n"
ISSUE_LINE = b"\r\nPlease file an issue with your program at the Fernwick issue tracker.\r\n"


def start_with_files(fernwick):
    """A board whose program and repl.py print a mark when they run, and whose boot.py
    (whose output only boot_out.txt sees) adds a byte to /boots.txt."""
    board = Board(fernwick).start()
    con = console_of(board)
    run_again(con)
    to_repl(con)
    write_files(con, {"/boot.py": "f = open('/boots.txt', 'a')\nf.write('b')\nf.close()\n",
                      "/boots.txt": "", "/repl.py": 'print("repl.py ran")\n', "/code.py": 'print("code ran")\n'})
    return board, con


def reset_and_wait(board, con):
    """Presses reset; returns the wait phase's text of the next start (the first program run,
    if any, comes before it)."""
    board.reset()
    return con.read_until(PRESS_ANY_KEY, BOOT_TIMEOUT + 5)


def assert_safe_mode(out, reason_text):
    assert SAFE_MODE_BLOCK + reason_text in out, out
    assert out.endswith(EXIT_SAFE_MODE + PRESS_ANY_KEY), out
    assert b"Auto-reload is off.\r\n" in out, "auto-reload stays off in safe mode: %r" % out
    assert b"code ran" not in out and b"code.py output:" not in out, out


def assert_repl_without_repl_py(con):
    out = to_repl(con)
    assert b"repl.py ran" not in out, out
    assert repl(con, "print(6 * 7)") == b"42\r\n"


def boots(con):
    """How many starts ran boot.py."""
    return int(repl(con, "print(len(open('/boots.txt').read()))"))


def led_flashes(lines):
    """(start, length) in seconds of each time P1_01 went high, from timed watch lines."""
    flashes, on_since = [], None
    for t, line in lines:
        if not line.startswith("P1_01 "):
            continue
        if line.startswith("P1_01 1 out") and on_since is None:
            on_since = t
        elif not line.startswith("P1_01 1") and on_since is not None:
            flashes.append((on_since, t - on_since))
            on_since = None
    return flashes


def timed_lines(pins, duration):
    out, end = [], time.monotonic() + duration
    while time.monotonic() < end:
        for line in pins.lines(0.02):
            out.append((time.monotonic(), line))
    return out


def test_window_and_boot_button(fernwick):
    board, con = start_with_files(fernwick)
    try:
        pins, watcher = board.pins(), board.pins()
        watcher.watch()
        # The window: four yellow flashes of 125 ms, 250 ms apart, then the program runs.
        board.reset()
        lines = timed_lines(watcher, 1.4)
        out = con.read_until(PRESS_ANY_KEY, BOOT_TIMEOUT)
        assert b"code.py output:\r\ncode ran\r\n" in out, out
        flashes = led_flashes(lines)
        window = flashes[:4]
        assert len(window) == 4, flashes
        gaps = [b[0] - a[0] for a, b in zip(window, window[1:])]
        assert all(0.18 < g < 0.32 for g in gaps), gaps
        assert all(0.08 < f[1] < 0.2 for f in window), window

        # The boot button held through a reset: the window ends at once with SAFE_MODE_USER.
        assert pins.request("set USER_K1 0") == "ok"
        t0 = time.monotonic()
        out = reset_and_wait(board, con)
        assert_safe_mode(out, b"You pressed the reset button during boot.")
        assert_repl_without_repl_py(con)
        assert time.monotonic() - t0 < 3
        assert boots(con) == 1, "boot.py ran at the normal start only"

        # Released: one reset later the board runs normally again.
        assert pins.request("set USER_K1 z") == "ok"
        con.send(b"import microcontroller; microcontroller.reset()\r")
        out = con.read_until(PRESS_ANY_KEY, BOOT_TIMEOUT + 5)
        assert b"code.py output:\r\ncode ran\r\n" in out and b"safe mode" not in out, out
        to_repl(con)
        assert boots(con) == 2
        board.stop()
    finally:
        board.close()


def test_programmatic_request_and_faults(fernwick):
    board, con = start_with_files(fernwick)
    try:
        repl(con, "import microcontroller; microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)")
        out = reset_and_wait(board, con)
        assert_safe_mode(out, b"The `microcontroller` module was used to boot into safe mode.")
        assert_repl_without_repl_py(con)
        # A second fault in safe mode does not reset again (that could loop): the board stops
        # in an idle loop with the reasons in the log, until the reset button.
        con.send(b"import microcontroller; microcontroller.enable_interrupts()\r")
        wait_for(lambda: "Current safe mode: 10" in board.log(), what="the idle loop's log")
        log = board.log()
        assert "Already in safe mode\nReason: 5\nCurrent safe mode: 10\n" in log, log
        con.send(b"1 + 1\r")
        assert b"2\r\n" not in con.drain(0.3), "the board idles"

        # Out of safe mode; then the same fault as the first one: a reset into safe mode
        # with the crash text, and the program skipped.
        out = reset_and_wait(board, con)
        assert b"code.py output:\r\ncode ran\r\n" in out, out
        to_repl(con)
        con.send(b"import microcontroller; microcontroller.enable_interrupts()\r")
        out = con.read_until(PRESS_ANY_KEY, BOOT_TIMEOUT + 5)
        assert_safe_mode(out, CRASH + b"Interrupt error." + ISSUE_LINE[:-2])
        assert_repl_without_repl_py(con)
        board.stop()
    finally:
        board.close()


def test_no_drive_without_a_file_system(fernwick):
    # A fresh board with the boot button held from its first start: the blank flash may not be
    # formatted in safe mode, so the drive stays absent and that becomes the reason.
    board = Board(fernwick).start(wait_console=False)
    try:
        wait_for(lambda: os.path.exists(board.path("pins.sock")), what="pins.sock")
        pins = board.pins()
        assert pins.request("set USER_K1 0") == "ok"
        wait_for(lambda: os.path.exists(board.path("console")), what="DIR/console")
        con = console_of(board)
        time.sleep(1.2)  # past the window
        out = run_again(con)
        assert_safe_mode(out, b"FERNWICK drive could not be found or created.")
        to_repl(con)
        # No volume at all: the tree's root is empty, settings have their defaults.
        out = repl(con, "import os, supervisor; os.getenv('X', 'dflt'), supervisor.get_setting('X', 7), os.stat('/')[0]")
        assert out == b"('dflt', 7, 16384)\r\n", out
        assert b"OSError: [Errno 1]" in repl(con, "os.listdir('/')")
        # Released and reset: the drive is made and the program runs.
        pins.request("set USER_K1 z")
        out = reset_and_wait(board, con)
        assert b"code.py output:\r\nHello World!\r\n" in out, out
        board.stop()
    finally:
        board.close()


if __name__ == "__main__":
    main_of([test_window_and_boot_button, test_programmatic_request_and_faults, test_no_drive_without_a_file_system])
