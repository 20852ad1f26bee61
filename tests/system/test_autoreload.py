"""Auto-reload on the whole board, with the host writing through the USB drive's NBD export
(host_writes.py): a running program stops at once with the
reload request and runs again, with the run reason AUTO_RELOAD, once the host's writes have been
quiet for 750 ms; the REPL holds reloads back and forgets them; supervisor.runtime.autoreload
switched off stops them for later runs too."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import Board, main_of  # noqa: E402
from board_repl import PRESS_ANY_KEY, repl, run_again, to_repl, write_files  # noqa: E402
from console_client import CTRL_D  # noqa: E402
from host_writes import drive_uri, host_write  # noqa: E402
from test_run_cycle import BOOT_TIMEOUT, console_of  # noqa: E402

STOPPED = b"\r\nCode stopped by auto-reload. Reloading soon.\r\n"
# Prints why it runs, then keeps running until something stops it.
PROGRAM = ("import supervisor, time\nprint('reason', supervisor.runtime.run_reason)\n"
           "while True:\n    time.sleep(0.05)\n")


def ready(fernwick):
    """A board whose code.py is PROGRAM, back in the host's hands, at a REPL prompt, with the
    drive's URI."""
    board = Board(fernwick).start()
    con = console_of(board)
    run_again(con)
    uri = drive_uri(board)  # USB has started by the wait for a key
    if uri is None:
        board.close()
        raise AssertionError("the board serves no USB drive (DIR/drive.sock)")
    to_repl(con)
    write_files(con, {"/code.py": PROGRAM})
    repl(con, "storage.remount('/', True)")
    return board, con, uri


def reason_line(con, timeout=BOOT_TIMEOUT):
    """Waits for the next program run's first line; (its run reason, when it arrived)."""
    out = con.read_until(b"\r\n", timeout)
    while not out.startswith(b"reason "):
        out = con.read_until(b"\r\n", timeout)
    return out[len(b"reason "):-2].decode(), time.monotonic()


def test_host_writes_restart_the_program(fernwick):
    board, con, uri = ready(fernwick)
    try:
        con.send(CTRL_D)
        assert reason_line(con)[0] == "supervisor.RunReason.REPL_RELOAD"
        # Three writes 300 ms apart: the first stops the program at once, the run waits until
        # the last has been quiet for 750 ms.
        first = host_write(uri)[1]
        out = con.read_until(STOPPED, 5)
        assert time.monotonic() - first < 1.0, "the reload request stops the program at its next step"
        assert b"Traceback" not in out, out
        last = first
        for _ in range(2):
            time.sleep(0.3)
            last = host_write(uri)
        reason, started = reason_line(con)
        assert reason == "supervisor.RunReason.AUTO_RELOAD", reason
        print("measured: the program ran again %.3f s after the last host write" % (started - last[1]))
        assert started - last[0] >= 0.75 and started - last[1] < 5, (started, last)
        # While it waits for a key the same holds.
        con.send(b"\x03")
        con.read_until(PRESS_ANY_KEY, BOOT_TIMEOUT)
        last = host_write(uri)
        reason, started = reason_line(con)
        assert reason == "supervisor.RunReason.AUTO_RELOAD", reason
        assert started - last[0] >= 0.75 and started - last[1] < 5, (started, last)
        board.stop()
    finally:
        board.close()


def test_repl_and_the_switch_hold_reloads_back(fernwick):
    board, con, uri = ready(fernwick)
    try:
        # Host writes while the REPL runs: nothing happens, and nothing is remembered.
        host_write(uri)
        time.sleep(1.2)
        assert repl(con, "print('still here')") == b"still here\r\n"
        con.send(CTRL_D)
        assert reason_line(con)[0] == "supervisor.RunReason.REPL_RELOAD"
        con.send(b"\x03")
        out = con.read_until(PRESS_ANY_KEY, BOOT_TIMEOUT)
        assert b"Auto-reload is on." in out, out
        assert b"reason" not in con.drain(1.2), "no reload was pending"

        # Switched off: the wait says so and host writes restart nothing, in this run or later.
        to_repl(con)
        repl(con, "import supervisor; supervisor.runtime.autoreload = False")
        for _ in range(2):
            con.send(CTRL_D)
            reason_line(con)
            host_write(uri)
            out = con.drain(1.5)
            assert STOPPED not in out and b"reason" not in out, out
            con.send(b"\x03")
            out = con.read_until(PRESS_ANY_KEY, BOOT_TIMEOUT)
            assert re.search(rb"Auto-reload is off\.\r\n" + re.escape(PRESS_ANY_KEY) + rb"$", out), out
            host_write(uri)
            assert b"reason" not in con.drain(1.2)
            to_repl(con)
        board.stop()
    finally:
        board.close()


if __name__ == "__main__":
    main_of([test_host_writes_restart_the_program, test_repl_and_the_switch_hold_reloads_back])
