"""The board's console over its PTY: bytes both ways, Ctrl-C interrupting a running loop,
the status line in the terminal's title, and the status LED as the pin bank shows it."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import Board, main_of  # noqa: E402

VERSION = rb"\d+\.\d+\.\d+[^\x1b]*"


def test_bytes_both_ways(fernwick):
    with Board(fernwick) as board:
        con = board.console()
        con.prompt()
        assert con.run("1+2") == b"3\r\n"
        # Output is cooked (line feeds become CR LF); input echo is the board's.
        assert con.run("print('a\\nb')") == b"a\r\nb\r\n"
        out = con.run("print('\u00e9\u20ac', len('\u00e9\u20ac'))")
        assert out == "\u00e9\u20ac 2\r\n".encode(), out
        out = con.run("1/0")
        assert b"ZeroDivisionError" in out and b"Traceback" in out, out
        # Backspace edits the line before it is run.
        con.send(b"12\x7f3+1\r")
        assert con.expect(b">>> ").endswith(b"14\r\n>>> ")


def test_ctrl_c_interrupts_a_running_loop(fernwick):
    with Board(fernwick) as board:
        con = board.console()
        con.prompt()
        con.send(b"while True: pass\r\r")  # a compound statement ends with an empty line
        con.expect(b"while True: pass\r\n... \r\n")
        con.read_available(0.3)  # it runs
        con.interrupt()
        assert con.run("2*21") == b"42\r\n", "the console still works afterwards"
        # At the prompt Ctrl-C only cancels the line.
        con.send(b"abc\x03")
        assert con.expect(b">>> ").endswith(b"abc\r\n>>> ")


def test_status_line_is_the_window_title(fernwick):
    with Board(fernwick) as board:
        con = board.console()
        con.prompt()
        con.send(b"\x04")  # a fresh interpreter: the line says Done, the program, then REPL again
        out = con.expect(b"Use CTRL-D to reload.\r\n")
        con.send(b"\r")
        out += con.expect(b">>> ")
        done = re.search(rb"\x1b\]0;\xf0\x9f\x90\x8dDone \| (" + VERSION + rb")\x1b\\", out)
        repl = re.search(rb"\x1b\]0;\xf0\x9f\x90\x8dREPL \| (" + VERSION + rb")\x1b\\", out)
        assert done and repl, out
        assert out.index(b"soft reboot\r\n") >= done.end(), out
        assert repl.start() > out.index(b"soft reboot")


def test_status_led_through_watch(fernwick):
    with Board(fernwick) as board:
        con = board.console()
        con.prompt()
        pins = board.pins()
        pins.watch()
        # After a reset the boot window flashes the LED yellow four times in one second.
        board.reset()
        lines = [l for l in pins.lines(1.6) if l.startswith("P1_01 ")]
        levels = [l.split()[1] for l in lines]
        flashes = sum(1 for a, b in zip(levels, levels[1:]) if a == "1" and b == "0")
        assert flashes >= 3, lines
        # The LED is lit only as an output (each flash makes the pin a new DigitalInOut,
        # which starts as an input).
        assert all(l.split()[2] == "out" for l in lines if l.split()[1] == "1"), lines
        assert pins.request("get LED").startswith("P1_01 "), "the watcher can still ask"
        con.expect(b"Use CTRL-D to reload.\r\n", timeout=10)
        con.prompt()


if __name__ == "__main__":
    main_of([test_bytes_both_ways, test_ctrl_c_interrupts_a_running_loop, test_status_line_is_the_window_title,
             test_status_led_through_watch])
