"""The library modules that meet the board's clock and console: time.sleep against the host's
clock (a loose ratio, printed), Ctrl-C during a sleep, getpass reading the console without
echo, and warnings printed on the console."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import Board, main_of  # noqa: E402


def test_sleep_and_the_clock(fernwick):
    with Board(fernwick) as board:
        con = board.console()
        con.prompt()
        con.run("import time")
        for seconds in (0.1, 0.4):
            t0 = time.monotonic()
            out = con.run("t = time.monotonic_ns(); time.sleep(%s); (time.monotonic_ns() - t) // 1000000" % seconds)
            host = time.monotonic() - t0
            board_ms = int(out.strip())
            print("measured: sleep(%s) took %.3f s by the host (ratio %.3f), %d ms by monotonic_ns"
                  % (seconds, host, host / seconds, board_ms))
            assert host >= seconds * 0.99 and host < seconds * 4 + 0.5, host
            # The delay counts whole subticks of 1/32768 s: up to a millisecond short.
            assert seconds * 1000 - 1 <= board_ms < seconds * 1000 * 4 + 500, board_ms


def test_ctrl_c_during_sleep(fernwick):
    # The Ctrl-C wakes the idle main thread: a long sleep ends at once, in the REPL and in a
    # program that sleeps between two looks at a pin.
    with Board(fernwick) as board:
        con = board.console()
        con.prompt()
        con.run("import time")
        for line in ("time.sleep(600)", "while True: time.sleep(300)\r"):
            con.send(line.encode() + b"\r")
            con.expect(line.encode())
            time.sleep(0.3)
            _, took = con.interrupt()
            assert took < 2, "the sleep ran on for %.1f s after Ctrl-C" % took
        assert con.run("1+1") == b"2\r\n"


def test_getpass_and_warnings_on_the_console(fernwick):
    with Board(fernwick) as board:
        con = board.console()
        con.prompt()
        con.run("import getpass, warnings")
        con.send(b"getpass.getpass()\r")
        con.expect(b"Password: ")
        con.send(b"se\x7fcr3t\r")
        out = con.expect(b">>> ")
        assert out == b"\r\n'scr3t'\r\n>>> ", out  # nothing typed is echoed
        con.send(b"getpass.getpass('pin? ')\r")
        con.expect(b"pin? ")
        con.send(b"\x04")
        assert b"EOFError" in con.expect(b">>> ")
        assert con.run("warnings.warn('check the battery')") == b"Warning: check the battery\r\n"


if __name__ == "__main__":
    main_of([test_sleep_and_the_clock, test_ctrl_c_during_sleep, test_getpass_and_warnings_on_the_console])
