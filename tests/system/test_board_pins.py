"""Pins as a program and the outside see them: board.LED blinking as the pin bank's watch
stream shows it, the user button and a bare pin read with and without pulls, open-drain
outputs on a line the outside also drives, deinit, a pin used twice, the names and the
processor, safe mode from an unbalanced enable_interrupts, microcontroller.reset() keeping the
endpoints, and bad requests on pins.sock."""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import Board, main_of  # noqa: E402

IMPORTS = "import board, digitalio, microcontroller, time\nfrom digitalio import DigitalInOut, Direction, DriveMode, Pull\n"
DEINIT_ERROR = b"ValueError: Object has been deinitialized and can no longer be used. Create a new object."


def start(board):
    con = board.console()
    con.prompt()
    assert con.exec(IMPORTS) == b""
    return con


def value(con, expr):
    """The repr of `expr` evaluated on the board, as text."""
    out = con.exec("print(repr(%s))" % expr)
    assert b"Traceback" not in out, out
    return out.decode().strip()


def test_blinking_led_seen_by_watch(fernwick):
    with Board(fernwick) as board:
        con = start(board)
        pins = board.pins()
        pins.watch()
        out = con.exec("led = DigitalInOut(board.LED)\n"
                       "led.switch_to_output(False)\n"
                       "for i in range(5):\n"
                       "    led.value = True\n"
                       "    time.sleep(0.02)\n"
                       "    led.value = False\n"
                       "    time.sleep(0.02)\n"
                       "print(led.value, led.direction, led.drive_mode)\n")
        assert out == b"False digitalio.Direction.OUTPUT digitalio.DriveMode.PUSH_PULL\r\n", out
        lines = [l for l in pins.lines(0.3) if l.startswith("P1_01 ")]
        # The new object makes the pin an input (nothing drives it: low; no line if it was
        # one already), then a low output, then the blinks, and nothing else.
        expected = ["P1_01 0 out none"] + ["P1_01 1 out none", "P1_01 0 out none"] * 5
        assert lines[-len(expected):] == expected, lines
        assert lines[:-len(expected)] in ([], ["P1_01 0 in none"]), lines
        assert pins.request("get LED") == "P1_01 0 out none"


def test_inputs_with_and_without_pulls(fernwick):
    with Board(fernwick) as board:
        con = start(board)
        pins = board.pins()
        con.exec("k = DigitalInOut(board.USER_K1)\nq = DigitalInOut(board.INT)\n")
        # (object, pull, what the outside drives, value read, the pin bank's line)
        cases = [
            ("k", None, "z", True, "P0_06 1 in none"),   # the button's pull-up on the board
            ("k", None, "0", False, "P0_06 0 in none"),  # pressed
            ("k", None, "1", True, "P0_06 1 in none"),
            ("k", "Pull.UP", "0", False, "P0_06 0 in up"),
            ("k", "Pull.DOWN", "z", False, "P0_06 0 in down"),
            ("q", None, "z", False, "P0_27 0 in none"),  # nothing on the line
            ("q", None, "1", True, "P0_27 1 in none"),
            ("q", "Pull.UP", "z", True, "P0_27 1 in up"),
            ("q", "Pull.UP", "0", False, "P0_27 0 in up"),
            ("q", "Pull.DOWN", "z", False, "P0_27 0 in down"),
            ("q", "Pull.DOWN", "1", True, "P0_27 1 in down"),
        ]
        for obj, pull, outside, read, line in cases:
            name = "USER_K1" if obj == "k" else "INT"
            assert pins.request("set %s %s" % (name, outside)) == "ok"
            out = con.exec("%s.pull = %s\nprint(%s.value, %s.pull)\n" % (obj, pull, obj, obj))
            assert out.decode().split() == [str(read), "None" if pull is None else "digitalio." + pull], \
                (obj, pull, outside, out)
            assert pins.request("get " + name) == line, (obj, pull, outside)
        assert pins.request("set USER_K1 z") == "ok"
        # The direction property switches without a pull; switch_to_input takes one.
        assert value(con, "q.direction") == "digitalio.Direction.INPUT"
        con.exec("q.switch_to_input(pull=Pull.UP)")
        assert pins.request("get INT") == "P0_27 1 in up"
        con.exec("q.direction = Direction.OUTPUT")
        assert pins.request("get INT") == "P0_27 0 out none"
        con.exec("q.direction = Direction.INPUT")
        assert pins.request("get INT") == "P0_27 1 in none", "the outside still drives 1"


def test_open_drain_outputs(fernwick):
    with Board(fernwick) as board:
        con = start(board)
        pins = board.pins()
        con.exec("o = DigitalInOut(board.SDA)\no.switch_to_output(True, drive_mode=DriveMode.OPEN_DRAIN)\n")
        assert value(con, "o.drive_mode") == "digitalio.DriveMode.OPEN_DRAIN"
        # (what the program writes, what the outside drives, the line, what the program reads)
        cases = [
            ("True", "z", "0", False),  # released, nothing pulls the line up: it floats low
            ("True", "1", "1", True),   # an outside pull-up
            ("False", "1", "0", False),  # the output wins against a pull-up
            ("True", "0", "0", False),  # released, another device holds the line low
            ("True", "1", "1", True),
        ]
        for written, outside, line, read in cases:
            assert pins.request("set SDA " + outside) == "ok"
            out = con.exec("o.value = %s\nprint(o.value)\n" % written)
            assert out == str(read).encode() + b"\r\n", (written, outside, out)
            assert pins.request("get SDA") == "P0_19 %s out none" % line, (written, outside)
        # Push-pull reports what it drives, whatever the outside does to the line.
        assert pins.request("set SDA 0") == "ok"
        con.exec("o.drive_mode = DriveMode.PUSH_PULL\no.value = True\n")
        assert value(con, "o.value") == "True"
        assert pins.request("get SDA") == "P0_19 1 out none"
        # Any drive mode other than OPEN_DRAIN means push-pull.
        con.exec("o.switch_to_output(drive_mode=5)")
        assert value(con, "(o.value, o.drive_mode)") == "(False, digitalio.DriveMode.PUSH_PULL)"
        assert pins.request("get SDA") == "P0_19 0 out none"


def test_deinit_and_misuse(fernwick):
    with Board(fernwick) as board:
        con = start(board)
        con.exec("d = DigitalInOut(board.CS)\nd.deinit()\nd.deinit()\n")
        for use in ["d.value", "d.value = 1", "d.direction", "d.direction = Direction.OUTPUT", "d.pull",
                    "d.drive_mode", "d.switch_to_input()", "d.switch_to_output(True)", "with d: pass"]:
            out = con.exec(use)
            assert DEINIT_ERROR in out, (use, out)
        out = con.exec("with DigitalInOut(board.CS) as w:\n    w.switch_to_output(True)\nw.value\n")
        assert DEINIT_ERROR in out, out
        # The errors of the Part, each with its message.
        con.exec("e = DigitalInOut(board.LED)")
        for use, error in [
            ("e.value = True", b"AttributeError: Cannot set value when direction is input."),
            ("e.drive_mode", b"AttributeError: Drive mode not used when direction is input."),
            ("e.drive_mode = DriveMode.OPEN_DRAIN", b"AttributeError: Drive mode not used when direction is input."),
            ("e.switch_to_input(pull=1)", b"TypeError: pull must be of type Pull or None, not int"),
            ("e.pull = 'up'", b"TypeError: pull must be of type Pull or None, not str"),
            ("e.direction = 1", b"ValueError: Invalid direction"),
            ("e.switch_to_output(); e.pull", b"AttributeError: Pull not used when direction is output."),
            ("e.switch_to_output(); e.pull = Pull.UP", b"AttributeError: Pull not used when direction is output."),
            ("DigitalInOut(board.LED, board.LED)", b"TypeError: function takes 1 positional arguments but 2 were given"),
            ("DigitalInOut(pin=board.LED)", b"TypeError: function doesn't take keyword arguments"),
            ("DigitalInOut(5)", b"TypeError: pin must be of type Pin, not int"),
            ("DigitalInOut.value.fget(None)", b"TypeError: self must be of type DigitalInOut, not NoneType"),
            ("microcontroller.on_next_reset(42)", b"ValueError: Invalid run_mode"),
            ("microcontroller.delay_us(1.5)", b"TypeError: can't convert float to int"),
            ("microcontroller.Pin()", b"TypeError"),
        ]:
            out = con.exec(use)
            assert error in out, (use, out)


def test_a_pin_used_twice(fernwick):
    # No pin is ever reported in use on this board: a second object on a pin reconfigures it,
    # and the last configuration wins.
    with Board(fernwick) as board:
        con = start(board)
        pins = board.pins()
        con.exec("a = DigitalInOut(board.LED)\na.switch_to_output(True)\n")
        assert pins.request("get LED") == "P1_01 1 out none"
        con.exec("b = DigitalInOut(board.LED0)\n")
        assert pins.request("get LED") == "P1_01 0 in none"
        assert value(con, "(a.direction, b.direction)") == "(digitalio.Direction.OUTPUT, digitalio.Direction.INPUT)"
        con.exec("b.switch_to_output(True, drive_mode=DriveMode.OPEN_DRAIN)\na.deinit()\n")
        assert pins.request("get LED") == "P1_01 0 out none", "released open drain, nothing on the line"
        assert value(con, "b.value") == "False"


def test_names_and_the_processor(fernwick):
    uid = "00112233445566778899aabbccddeeff0123456789abcdef"
    with Board(fernwick, args=["--uid", uid]) as board:
        con = start(board)
        for expr, expected in [
            ("board.LED", "board.PWM"),  # the first board name of P1_01
            ("board.PWM", "board.PWM"),
            ("board.USER_K1", "board.USER_K1"),
            ("board.TX", "board.TX"),
            ("microcontroller.pin.P0_29", "board.TX"),  # its second board entry
            ("microcontroller.pin.P0_00", "microcontroller.pin.P0_00"),
            ("microcontroller.pin.P1_11", "microcontroller.pin.P1_11"),
            ("board.TX is microcontroller.pin.P0_17", "True"),
            ("board.TX is microcontroller.pin.P0_29", "False"),
            ("board.LED is board.LED0 is microcontroller.pin.P1_01", "True"),
            ("(board.RX, board.SCK, board.AN)", "(board.RX, board.SCK, board.AN)"),
            ("board.board_id", "'renesas_da14695_dk_usb'"),
            ("len([n for n in dir(microcontroller.pin) if n[0] == 'P'])", "44"),
            ("microcontroller.cpu.uid", "bytearray(%r)" % (bytes.fromhex(uid) + bytes(32 - len(uid) // 2))),
            ("len(microcontroller.cpu.uid)", "32"),
            ("microcontroller.cpu.uid is microcontroller.cpu.uid", "False"),
            ("microcontroller.cpu.frequency", "32768"),
            ("microcontroller.cpu.temperature", "0.0"),
            ("microcontroller.cpu.voltage", "3.3"),
            ("microcontroller.cpu.reset_reason", "microcontroller.ResetReason.UNKNOWN"),
            ("microcontroller.ResetReason.RESCUE_DEBUG", "microcontroller.ResetReason.RESCUE_DEBUG"),
            ("microcontroller.RunMode.BOOTLOADER", "microcontroller.RunMode.BOOTLOADER"),
            ("(Pull.UP, Pull.DOWN, DriveMode.OPEN_DRAIN, Direction.INPUT)",
             "(digitalio.Pull.UP, digitalio.Pull.DOWN, digitalio.DriveMode.OPEN_DRAIN, digitalio.Direction.INPUT)"),
            ("(microcontroller.nvm, microcontroller.watchdog)", "(None, None)"),
            ("(type(microcontroller.cpu), type(board.LED))", "(<class 'Processor'>, <class 'Pin'>)"),
            ("board.UART() is board.UART()", "True"),
            ("microcontroller.on_next_reset(microcontroller.RunMode.NORMAL)", "None"),
        ]:
            assert value(con, expr) == expected, (expr, value(con, expr))
        # The board's serial port is the same object in the next run as well.
        con.exec("u = id(board.UART())")
        con.send(b"\x04")
        con.expect(b"soft reboot")
        con.prompt()
        con.exec("import board")
        assert value(con, "board.UART() is board.UART()") == "True"
        t0 = time.monotonic()
        assert con.exec("import microcontroller\nmicrocontroller.delay_us(200000)\n") == b""
        assert time.monotonic() - t0 >= 0.2


def test_safe_mode_from_an_unbalanced_enable(fernwick):
    with Board(fernwick) as board:
        con = start(board)
        # Balanced nesting is fine, also around work.
        out = con.exec("m = microcontroller\nm.disable_interrupts()\nm.disable_interrupts()\nx = sum(range(10))\n"
                       "m.enable_interrupts()\nm.enable_interrupts()\nprint(x)\n")
        assert out == b"45\r\n", out
        con.send(b"m.enable_interrupts()\r")
        out = con.expect(b"Press reset to exit safe mode.", timeout=15)
        assert b"You are in safe mode because:" in out and b"Interrupt error." in out, out
        assert "fernwick: reset" in board.log()
        con.prompt()
        # Safe mode lasts until the next reset (the reset button, SIGUSR1).
        board.reset()
        out = con.expect(b"Use CTRL-D to reload.\r\n", timeout=15)
        assert b"safe mode" not in out, out


def test_reset_button_and_stop_while_interrupts_are_off(fernwick):
    board = Board(fernwick).start()
    try:
        con = start(board)
        con.send(b"microcontroller.disable_interrupts()\r")
        con.expect(b">>> ")
        # Input arrives by interrupt: the board no longer hears the console, as a real one
        # would not; its reset button still works.
        con.send(b"1 + 1\r")
        assert b"2" not in con.read_available(0.3)
        board.reset()
        con.expect(b"Use CTRL-D to reload.\r\n", timeout=15)
        con.prompt()
        assert con.exec("print(1 + 1)") == b"2\r\n"
        con.send(b"import microcontroller; microcontroller.disable_interrupts()\r")
        con.expect(b">>> ")
        con.send(b"1 + 1\r")
        assert board.stop() == 0
    finally:
        board.close()


def test_programmatic_safe_mode_and_reset_keep_the_endpoints(fernwick):
    with Board(fernwick) as board:
        con = start(board)
        pins = board.pins()
        assert pins.request("set SCK 1") == "ok"
        pins.watch()
        pid = board.proc.pid
        con.exec("led = DigitalInOut(board.LED)\nled.switch_to_output(True)\nkept = 1\n")
        con.exec("microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)")
        con.send(b"microcontroller.reset()\r")
        out = con.expect(b"Press reset to exit safe mode.", timeout=15)
        assert b"The `microcontroller` module was used to boot into safe mode." in out, out
        con.prompt()
        assert b"NameError" in con.exec("kept"), "a fresh interpreter"
        assert board.proc.pid == pid and board.proc.poll() is None
        # The watcher is still connected: it saw the pins return to their reset state.
        lines = pins.lines(0.3)
        assert "P1_01 0 in none" in lines, lines
        assert pins.request("get SCK") == "P0_21 1 in none", "the outside's level stayed"
        # A plain reset leaves safe mode again: the request was used up.
        con.send(b"import microcontroller; microcontroller.reset()\r")
        out = con.expect(b"Use CTRL-D to reload.\r\n", timeout=15)
        assert b"safe mode" not in out, out


def test_bad_requests_on_pins_sock(fernwick):
    with Board(fernwick) as board:
        con = start(board)
        pins = board.pins()
        for request, answer in [
            (b"get P2_00", "error unknown pin"),
            (b"set NOPE 1", "error unknown pin"),
            (b"set LED 2", "error level must be 0, 1 or z"),
            (b"set LED high", "error level must be 0, 1 or z"),
            (b"\x00\x01\xfe\xff\x1b[A", "error control character in request"),
            (b"\xc3\x28 \xff\xfe", "error unknown request (get NAME, set NAME 0|1|z, watch)"),
            (b"x" * (1 << 20), "error request too long"),
            (b"", "error unknown request (get NAME, set NAME 0|1|z, watch)"),
        ]:
            pins.sock.sendall(request + b"\n")
            assert pins.line() == answer, request[:40]
        assert pins.request("get LED").startswith("P1_01 ")
        # A client that goes away mid-line, and one that only sends garbage, harm nobody.
        rude = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        rude.connect(board.path("pins.sock"))
        rude.sendall(os.urandom(4096))
        rude.close()
        assert pins.request("set INT 1") == "ok"
        assert value(con, "DigitalInOut(board.INT).value") == "True"
        assert con.exec("print(1 + 1)") == b"2\r\n"


if __name__ == "__main__":
    main_of([test_blinking_led_seen_by_watch, test_inputs_with_and_without_pulls, test_open_drain_outputs,
             test_deinit_and_misuse, test_a_pin_used_twice, test_names_and_the_processor,
             test_safe_mode_from_an_unbalanced_enable, test_reset_button_and_stop_while_interrupts_are_off,
             test_programmatic_safe_mode_and_reset_keep_the_endpoints,
             test_bad_requests_on_pins_sock])
