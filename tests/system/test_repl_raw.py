#!/usr/bin/python3
"""The raw REPL as a host tool drives it: entering and leaving, commands framed by 0x04 with
exceptions in the error part, Ctrl-C, soft reboots that keep the raw mode, and raw-paste
uploads of a few hundred KB under the window flow control.
"""
import time

from console_client import CTRL_A, CTRL_B, CTRL_C, CTRL_D, FRIENDLY_PROMPT, RAW_BANNER, RawRepl
from repl_targets import Skip, run_cases

TRACEBACK = b"Traceback (most recent call last):\r\n"


def entering_and_leaving(s):
    c = s.console
    c.send(CTRL_A)
    c.expect(b"\r\n" + RAW_BANNER + b">")
    c.send(CTRL_A)                                 # again at the raw prompt: the banner again
    c.expect(RAW_BANNER + b">")
    c.send(b"print(1)" + CTRL_A)                   # an unrelated upload is dropped with it
    c.expect(RAW_BANNER + b">")
    c.send(b"print(2)" + CTRL_D)
    c.expect(b"OK2\r\n\x04\x04>")
    c.send(CTRL_B)
    c.expect(b"\r\n")
    assert c.read_until(FRIENDLY_PROMPT) == s.banner + FRIENDLY_PROMPT


def commands(s):
    raw = RawRepl(s.console)
    raw.enter()
    cases = [
        (b"print(1)", b"1\r\n", b""),
        (b"x = 6\nprint(x * 7)\nprint('a\\nb')", b"42\r\na\r\nb\r\n", b""),
        (b"x", b"", b""),                          # no expression values in the raw REPL
        (b"print('before')\n1/0", b"before\r\n",
         TRACEBACK + b"  File \"<stdin>\", line 2, in <module>\r\nZeroDivisionError: division by zero\r\n"),
        (b"import sys\nsys.stdout.write('w')\nsys.stderr.write('e')", b"we", b""),
        (b"print(__file__)", b"<stdin>\r\n", b""),
        (b"\x05", b"", None),                      # a lone 0x05 is an ordinary (bad) byte
    ]
    for code, out, err in cases:
        got_out, got_err = raw.exec_raw(code)
        assert got_out == out, (code, got_out)
        if err is None:
            assert b"SyntaxError" in got_err, (code, got_err)
        else:
            assert got_err == err, (code, got_err)
    got_out, got_err = raw.exec_raw(b"def f(:\n  pass")
    assert got_out == b"" and got_err.startswith(TRACEBACK) and b"SyntaxError" in got_err, got_err
    s.console.send(b"print(5)" + CTRL_C + b"print(6)" + CTRL_D)  # Ctrl-C empties the upload
    s.console.expect(b"OK6\r\n\x04\x04>")


def interrupting(s):
    raw = RawRepl(s.console)
    raw.enter()
    s.console.send(b"n = 0\nwhile True:\n    n += 1\n" + CTRL_D)
    s.console.expect(b"OK")
    time.sleep(0.3)
    s.console.send(CTRL_C)
    s.console.expect(b"\x04" + TRACEBACK + b"  File \"<stdin>\", line 3, in <module>\r\nKeyboardInterrupt: \r\n\x04>")
    out, err = raw.exec_raw(b"print(n > 0)")
    assert (out, err) == (b"True\r\n", b""), (out, err)


def soft_reboot(s):
    raw = RawRepl(s.console)
    raw.enter()
    assert raw.exec_raw(b"kept = 1") == (b"", b"")
    s.console.send(CTRL_D)                         # an empty upload: a soft reboot, still raw
    s.console.expect(b"OK\r\nsoft reboot\r\n" + RAW_BANNER + b">")
    out, err = raw.exec_raw(b"print(kept)")
    assert out == b"" and b"NameError" in err, err  # a fresh interpreter
    s.console.send(b"import sys\nsys.exit()" + CTRL_D)  # SystemExit reboots as well
    s.console.expect(b"OK\x04\x04soft reboot\r\n" + RAW_BANNER + b">")
    assert raw.exec_raw(b"print(3)") == (b"3\r\n", b"")
    raw.exit()


def big_script(n_lines, padding):
    """A script of n_lines statements, each followed by a comment of `padding` bytes (the
    lexer skips those, so a large upload needs little memory), whose output proves every
    line arrived in order."""
    lines = ["total = 0"]
    for i in range(n_lines):
        lines.append("total = (total * 31 + %d) %% 1000003  # line %06d %s" % (i, i, "." * padding))
    lines.append("print(total, %d)" % n_lines)
    total = 0
    for i in range(n_lines):
        total = (total * 31 + i) % 1000003
    return ("\n".join(lines) + "\n").encode(), ("%d %d\r\n" % (total, n_lines)).encode()


def raw_paste(s):
    raw = RawRepl(s.console)
    raw.enter()
    script, expected = big_script(300, 1000)       # about 310 KB
    assert len(script) > 300000
    out, err = raw.exec_raw_paste(script, timeout=120)
    assert (out, err) == (expected, b""), (out[-200:], err[-400:])
    assert raw.last_window == 128, raw.last_window
    # An upload sent in bytes of one: the credits come after every 128 taken.
    out, err = raw.exec_raw_paste(b"print('small', 1 + 1)\n" * 20, chunk=1)
    assert (out, err) == (b"small 2\r\n" * 20, b""), (out, err)
    # A syntax error ends the reading early: the device says so with 0x04, the host ends the
    # upload, the error arrives in the second part.
    out, err = raw.exec_raw_paste(b"x = )\n" + b"# filler\n" * 4000)
    assert out == b"" and err.startswith(TRACEBACK) and b"SyntaxError" in err, err
    out, err = raw.exec_raw_paste(b"print('after')")
    assert (out, err) == (b"after\r\n", b""), (out, err)


def start_raw_paste(s):
    """The raw REPL, then a raw-paste upload accepted with a window of 128 and one credit."""
    raw = RawRepl(s.console)
    raw.enter()
    s.console.send(b"\x05A\x01")
    s.console.expect(b"R\x01\x80\x00\x01")
    return raw


def raw_paste_interrupted(s):
    raw = start_raw_paste(s)
    c = s.console
    c.send(b"print('never')\n" + CTRL_C)
    c.expect(b"\x04\x04")                        # the acknowledgement, the empty output part
    err = c.read_until(b"\x04")
    assert err.endswith(b"KeyboardInterrupt: \r\n\x04"), err
    c.expect(b">")
    c.send(b"\x05B\x01")                           # a raw-paste variant this device does not know
    c.expect(b"R\x00>")
    assert raw.exec_raw(b"print(7)") == (b"7\r\n", b"")


def raw_paste_credits(s):
    """The device grants the next window exactly when it has taken the previous one."""
    start_raw_paste(s)
    c = s.console
    line = b"#" * 126 + b"\n"                      # 127 bytes
    c.send(line)
    assert c.drain(0.2) == b"", "a credit before the window was used up"
    c.send(b"\n")                                  # the 128th byte
    c.expect(b"\x01")
    c.send(line + b"\n")                           # a window more
    c.expect(b"\x01")
    c.send(b"print('end')\n" + CTRL_D)
    c.expect(b"\x04end\r\n\x04\x04>")


def large_plain_upload(s):
    if not s.keeps_every_input_byte:
        raise Skip("a plain upload has no flow control")
    raw = RawRepl(s.console)
    raw.enter()
    script, expected = big_script(2000, 10)
    out, err = raw.exec_raw(script, timeout=60)
    assert (out, err) == (expected, b""), (out[-200:], err[-300:])


CASES = [
    ("entering and leaving", entering_and_leaving),
    ("commands and their two parts", commands),
    ("Ctrl-C stops a running command", interrupting),
    ("soft reboot keeps the raw REPL", soft_reboot),
    ("raw-paste with flow control", raw_paste),
    ("raw-paste credits", raw_paste_credits),
    ("raw-paste interrupted and refused", raw_paste_interrupted),
    ("a large plain raw upload", large_plain_upload),
]


if __name__ == "__main__":
    raise SystemExit(run_cases(__doc__, CASES))
