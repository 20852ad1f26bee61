"""Typing at the board's friendly REPL from a test: one line at a time, each answered by the
next prompt, so no input outruns the board's 128-byte receive queue; and running the program
again from the wait for a key.

    con = console_of(board)        # test_run_cycle's console on the PTY
    run_again(con)                 # Ctrl-D: what the next program run printed
    to_repl(con)                   # from the wait phase
    out = repl(con, "print(1 + 1)")   # b"2\\r\\n"
    write_files(con, {"/code.py": "print('hi')\\n"})
"""
from console_client import CTRL_D, FRIENDLY_PROMPT

TIMEOUT = 10
# The end of the wait phase's prompt block, whether auto-reload is on or off.
PRESS_ANY_KEY = b"\r\nPress any key to enter the REPL. Use CTRL-D to reload.\r\n"


def run_again(con, timeout=TIMEOUT):
    """Ctrl-D (in the wait phase, or at a prompt): everything up to the next wait phase's
    prompt block, inclusive."""
    con.send(CTRL_D)
    return con.read_until(PRESS_ANY_KEY, timeout)


def to_repl(con):
    """From the wait phase (or a prompt) to a fresh prompt; returns what came before it."""
    con.send(b"\r")
    return con.read_until(FRIENDLY_PROMPT, TIMEOUT)


PIECE = 32


def repl(con, line, timeout=TIMEOUT):
    """Types one line (printable text), each piece once the last one came back as echo, then
    the line end; returns its output (without the echo and the next prompt)."""
    data = line.encode()
    for i in range(0, len(data), PIECE):
        con.send(data[i:i + PIECE])
        con.read_until(data[i:i + PIECE], timeout)
    con.send(b"\r")
    out = con.read_until(FRIENDLY_PROMPT, timeout)[:-len(FRIENDLY_PROMPT)]
    return out[2:] if out.startswith(b"\r\n") else out


def write_files(con, files):
    """Makes the drive writable for Python and writes {path: text} (None removes the file)."""
    repl(con, "import os, storage; storage.remount('/', False)")
    for path, text in files.items():
        if text is None:
            out = repl(con, "os.remove(%r)" % path)
        else:
            out = repl(con, "f = open(%r, 'w'); f.write(%r); f.close()" % (path, text))
        assert b"Traceback" not in out, (path, out)
