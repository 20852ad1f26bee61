"""The supervisor module on the whole board: run reasons, the next program with and without
its sticky options, reload(), the previous traceback, settings read by programs and by the run
cycle (the Python stack and heap sizes of every instance), auto-reload switched off, the
status LED brightness and the status line's switches, and the members a board without a
display answers."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import Board, main_of  # noqa: E402
from board_repl import PRESS_ANY_KEY, repl, run_again, to_repl, write_files  # noqa: E402
from console_client import CTRL_D  # noqa: E402
from test_run_cycle import BOOT_TIMEOUT, console_of  # noqa: E402

# Prints why it runs; run after Ctrl-D, it asks for a reload itself.
REASON = ("import supervisor\nr = supervisor.runtime.run_reason\nprint('reason', r)\n"
          "if r == supervisor.RunReason.REPL_RELOAD:\n    supervisor.reload()\n    print('not reached')\n")


def started(fernwick, files):
    board = Board(fernwick).start()
    con = console_of(board)
    run_again(con)
    to_repl(con)
    write_files(con, files)
    return board, con


def program_outputs(out):
    """[(file, its output lines joined by "\\n")] of every program run in `out`."""
    runs = re.findall(rb"\x1b\[2K\x1b\[0G(\S+) output:\r\n(.*?)\r\n(?=\r\nCode done running|\r\nCode stopped)", out, re.S)
    return [(name.decode(), text.decode().replace("\r\n", "\n")) for name, text in runs]


def test_run_reasons_and_the_next_program(fernwick):
    board, con = started(fernwick, {
        "/code.py": REASON,
        "/other.py": "print('other')\n",
        "/fail.py": "raise ValueError('from fail.py')\n",
        "/chain.py": "import supervisor\nprint('chain')\nsupervisor.set_next_code_file('other.py')\n",
    })
    try:
        repl(con, "os.mkdir('/apps')")
        write_files(con, {"/apps/prog.py": "import os\nprint('prog in', os.getcwd())\n"})
        # Ctrl-D at the prompt; the program then reloads itself, and stops at once.
        con.send(CTRL_D)
        out = con.read_until(PRESS_ANY_KEY, BOOT_TIMEOUT)
        assert program_outputs(out) == [("code.py", "reason supervisor.RunReason.REPL_RELOAD"),
                                        ("code.py", "reason supervisor.RunReason.SUPERVISOR_RELOAD")], out
        # From the REPL, which ends with it: the run after a REPL counts as a REPL reload.
        to_repl(con)
        con.send(b"import supervisor; supervisor.reload()\r")
        assert program_outputs(con.read_until(PRESS_ANY_KEY, BOOT_TIMEOUT)) == [
            ("code.py", "reason supervisor.RunReason.REPL_RELOAD"),
            ("code.py", "reason supervisor.RunReason.SUPERVISOR_RELOAD")]
        to_repl(con)
        # A name that does not exist changes nothing; bad types are refused.
        for call, error in (("set_next_code_file('nothing.py')", b"ValueError: File not found"),
                            ("set_next_code_file(5)", b"TypeError: filename must be of type str or None, not int"),
                            ("set_next_code_file('prog.py', working_directory='/none')",
                             b"ValueError: Invalid working_directory"),
                            ("set_next_code_file('prog.py')", b"ValueError: File not found")):
            assert error in repl(con, "import supervisor; supervisor." + call), call
        # Chosen once: it runs once, then code.py again.
        repl(con, "import supervisor; supervisor.set_next_code_file('other.py')")
        assert program_outputs(run_again(con)) == [("other.py", "other")]
        assert program_outputs(run_again(con))[0][0] == "code.py"
        # Sticky on success: again after every successful run, until one fails.
        to_repl(con)
        repl(con, "import supervisor; supervisor.set_next_code_file('fail.py', sticky_on_success=True)")
        out = run_again(con)
        assert program_outputs(out)[0][0] == "fail.py" and b"ValueError: from fail.py" in out, out
        assert program_outputs(run_again(con))[0][0] == "code.py", "an error ends a choice sticky on success"
        to_repl(con)
        repl(con, "import supervisor; supervisor.set_next_code_file('other.py', sticky_on_success=True)")
        for _ in range(2):
            assert program_outputs(run_again(con)) == [("other.py", "other")]
        to_repl(con)
        repl(con, "import supervisor; supervisor.set_next_code_file(None)")  # cancels the choice
        assert program_outputs(run_again(con))[0][0] == "code.py"
        # Reload on success: the next program runs at once, without a wait in between; a
        # relative name is found in its working directory and runs there.
        to_repl(con)
        repl(con, "import supervisor; supervisor.set_next_code_file('chain.py', reload_on_success=True)")
        out = run_again(con)
        assert program_outputs(out) == [("chain.py", "chain"), ("other.py", "other")], out
        assert out.count(b"Press any key") == 1, out
        to_repl(con)
        repl(con, "import supervisor; supervisor.set_next_code_file('prog.py', working_directory='/apps')")
        assert program_outputs(run_again(con)) == [("prog.py", "prog in /apps")]
        board.stop()
    finally:
        board.close()


def test_tracebacks_settings_and_the_runtime(fernwick):
    board, con = started(fernwick, {
        "/code.py": "def f():\n    raise KeyError('gone')\nf()\n",
        "/settings.toml": 'number = 0x10\ntext = "caf\\u00e9"\nflag = false\nratio = -1.5e3\nbroken = "\\u12"\n'
                          'bare = word\n[table]\nhidden = 1\n',
    })
    try:
        # The traceback of the run that ended with an uncaught exception, as printed.
        run_again(con)
        to_repl(con)
        out = repl(con, "import supervisor; print(supervisor.get_previous_traceback())")
        assert out == (b"Traceback (most recent call last):\r\n  File \"code.py\", line 3, in <module>\r\n"
                       b"  File \"code.py\", line 2, in f\r\nKeyError: gone\r\n\r\n"), out
        # A normal end, and a KeyboardInterrupt the program handles itself, leave none.
        for program in ("print('fine')\n", "try:\n    raise KeyboardInterrupt\nexcept KeyboardInterrupt:\n    pass\n"):
            write_files(con, {"/code.py": program})
            run_again(con)
            to_repl(con)
            assert repl(con, "import supervisor; print(supervisor.get_previous_traceback())") == b"None\r\n", program

        # Settings as typed values and as text.
        out = repl(con, "import os; [supervisor.get_setting(k) for k in ('number', 'text', 'flag', 'ratio', 'hidden', 'x')]")
        assert out == b"[16, 'caf\xc3\xa9', False, -1500.0, None, None]\r\n", out
        assert repl(con, "supervisor.get_setting('x', 'dflt'), os.getenv('number'), os.getenv('flag')") == \
            b"('dflt', '0x10', 'false')\r\n"
        for key in ("broken", "bare"):
            assert b"ValueError: Invalid value" in repl(con, "supervisor.get_setting(%r)" % key), key

        # The runtime's members.
        out = repl(con, "r = supervisor.runtime; r.usb_connected, r.serial_connected, r.serial_bytes_available, "
                        "r.ble_workflow, r.display, r.autoreload, r.rgb_status_brightness")
        assert out == b"(False, True, 0, False, None, True, 255)\r\n", out
        for stmt, error in (("r.safe_mode_reason", b"NotImplementedError: \r\n"),
                            ("r.ble_workflow = True", b"NotImplementedError: \r\n"),
                            ("r.rgb_status_brightness = 256", b"ValueError: brightness must be 0-255"),
                            ("r.display = 5", b"TypeError: Display must be of type AnyDisplay or None, not int"),
                            ("supervisor.set_usb_identification('x')", b"NotImplementedError: \r\n"),
                            ("supervisor.get_setting(5)", b"TypeError")):
            assert error in repl(con, stmt), stmt
        assert repl(con, "r.display = None; supervisor.reset_terminal(320, 240); print(supervisor.SafeModeReason)") \
            == b"None\r\n"
        ticks = int(repl(con, "print(supervisor.ticks_ms())"))
        assert 2**29 - 2**16 < ticks < 2**29 - 2**16 + 60000, ticks

        # The status line's console switch: switching it off clears the title once.
        con.log.clear()
        repl(con, "supervisor.status_bar.console = False")
        assert con.log.count(b"\x1b]0;\x1b\\") == 1, bytes(con.log)
        con.log.clear()
        repl(con, "supervisor.status_bar.console = False; print(supervisor.status_bar.console)")
        assert b"\x1b]0;" not in con.log, "writing the same value does nothing"
        repl(con, "supervisor.status_bar.console = True")
        assert re.search(rb"\x1b\]0;\xf0\x9f\x90\x8d.* \| \S+\x1b\\", con.log), bytes(con.log)

        # Auto-reload off and the brightness: both last beyond the run that set them.
        repl(con, "r.autoreload = False; r.rgb_status_brightness = 0")
        pins = board.pins()
        pins.watch()
        out = run_again(con)
        assert b"Auto-reload is off.\r\n" + PRESS_ANY_KEY in out, out
        lines = pins.lines(0.6)
        assert not [line for line in lines if line.startswith("P1_01 1")], "brightness 0 keeps the LED dark"
        to_repl(con)
        assert repl(con, "import supervisor; supervisor.runtime.autoreload, supervisor.runtime.rgb_status_brightness") == b"(False, 0)\r\n"
        board.stop()
    finally:
        board.close()


def test_instance_sizes_from_settings(fernwick):
    program = ("def depth(n):\n    try:\n        return depth(n + 1)\n    except RuntimeError:\n        return n\n"
               "print('depth', depth(0))\n"
               "try:\n    b = bytearray(1500000)\n    print('big', len(b))\nexcept MemoryError:\n    print('big no')\n")
    board, con = started(fernwick, {"/code.py": program})
    try:
        cases = [
            ("", None, "no"),
            ("FERNWICK_PYSTACK_SIZE = 8192\n", ">", "no"),
            ("FERNWICK_PYSTACK_SIZE = 0x400 # a quarter\n", "<", "no"),
            ("FERNWICK_PYSTACK_SIZE = 0\nFERNWICK_HEAP_START_SIZE = -5\n", "=", "no"),
            # More than the board's RAM: the simulated board serves it from the host's memory.
            ("FERNWICK_HEAP_START_SIZE = 0x200000\n", "=", "1500000"),
        ]
        base = None
        for settings, relation, big in cases:
            write_files(con, {"/settings.toml": settings})
            out = program_outputs(run_again(con))[0][1]
            depth = int(re.search(r"depth (\d+)", out).group(1))
            assert ("big " + big) in out, (settings, out)
            if relation is None:
                base = depth
            else:
                assert {"<": depth < base, ">": depth > 2 * base, "=": depth == base}[relation], (settings, depth, base)
            to_repl(con)
        # A malformed size is reported and the default used.
        write_files(con, {"/settings.toml": 'FERNWICK_PYSTACK_SIZE = "8192"\n'})
        out = run_again(con)
        assert b"An error occurred while retrieving 'FERNWICK_PYSTACK_SIZE':\r\nInvalid format\r\n" in out, out
        assert ("depth %d" % base) in program_outputs(out)[0][1], out
        board.stop()
    finally:
        board.close()


if __name__ == "__main__":
    main_of([test_run_reasons_and_the_next_program, test_tracebacks_settings_and_the_runtime,
             test_instance_sizes_from_settings])
