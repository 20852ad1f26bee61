#!/usr/bin/python3
"""The friendly REPL driven as a person at a terminal drives it, byte for byte: echo and
redraws of the line editor, history, completion, automatic indentation, paste mode, Ctrl-C
and Ctrl-D, and bad input (broken UTF-8, unknown escape sequences, a 100 KB line).

Each case is a list of steps (bytes sent, exact bytes expected back) in a fresh session.
"""
import time

from console_client import CTRL_A, CTRL_B, CTRL_C, CTRL_D, CTRL_E, FRIENDLY_PROMPT, PASTE_BANNER
from repl_targets import run_cases

ESC = b"\x1b"
UP, DOWN, RIGHT, LEFT = ESC + b"[A", ESC + b"[B", ESC + b"[C", ESC + b"[D"
BS = b"\x7f"
P = FRIENDLY_PROMPT
C = b"... "


def steps(*pairs):
    """A case made of (send, expect) steps."""
    def case(s):
        for send, expect in pairs:
            s.console.send(send)
            s.console.expect(expect)
        assert s.console.drain(0.05) == b"", "more output than expected"
    return case


CASES = [
    ("expression value", steps((b"6 * 7\r", b"6 * 7\r\n42\r\n" + P), (b"None\r", b"None\r\n" + P))),
    ("cursor keys and redraw", steps(
        (b"prnt(42)", b"prnt(42)"),
        (ESC + b"[H", ESC + b"[8D"),                # Home: one escape sequence for 8 columns
        (RIGHT + RIGHT, b"pr"),
        (b"i", b"int(42)" + ESC + b"[6D"),          # insert: the tail redrawn, cursor back
        (ESC + b"[F", b"nt(42)"),                   # End
        (BS, b"\b" + ESC + b"[K"),                  # Backspace at the end
        (b"1)\r", b"1)\r\n421\r\n" + P),
        (b"xprint(7)", b"xprint(7)"),
        (CTRL_A, ESC + b"[9D"),                     # Ctrl-A with text: Home
        (ESC + b"[3~", ESC + b"[Kprint(7)" + ESC + b"[8D"),  # Delete
        (CTRL_E + b"\r", b"print(7)\r\n7\r\n" + P),
        (b"ab" + LEFT + LEFT + LEFT, b"ab\b\b"),    # Left stops at the line's start
        (RIGHT + b"\x0c", b"a" + ESC + b"[;H" + ESC + b"[2J" + P + b"ab\b"),  # Ctrl-L redraws
        (CTRL_C, b"\r\n" + P))),
    ("Home and End in all their forms", steps(*[
        (b"ab" + home + end + CTRL_C, b"ab\b\bab\r\n" + P)
        for home, end in [(ESC + b"[H", ESC + b"[F"), (ESC + b"[1~", ESC + b"[4~"), (ESC + b"[7~", ESC + b"[8~"),
                          (ESC + b"OH", ESC + b"OF"), (CTRL_A, CTRL_E)]])),
    ("UTF-8 characters move and erase whole", steps(
        (b"'\xc3", b"'"),                           # a lead byte alone draws nothing
        (b"\xa9", b"\xc3\xa9"),
        (b"\xe2\x82\xac", b"\xe2\x82\xac"),
        (LEFT + LEFT, b"\b\b"),                     # one column per character
        (RIGHT, b"\xc3\xa9"),
        (BS, b"\b" + ESC + b"[K\xe2\x82\xac\b"),
        (CTRL_E + b"'\r", b"\xe2\x82\xac'\r\n'\xe2\x82\xac'\r\n" + P))),
    ("broken UTF-8 never reaches the line", steps(
        # a stray continuation, an overlong lead, a bad second byte after E0, a lead cut short
        # by ASCII, a byte that is never UTF-8: only the good characters are drawn and kept
        (b"'\x80\xc0\xaf\xe0\x80\xc3z\xff\xc3\xa9'", b"'z\xc3\xa9'"),
        (b"\r", b"\r\n'z\xc3\xa9'\r\n" + P))),
    ("unknown escape sequences are swallowed whole", steps(
        (ESC + b"[15~" + ESC + b"[1;5C" + ESC + b"[?25h" + ESC + b"OP" + ESC + b"x" + ESC + b"[200~1", b"1"),
        (ESC + CTRL_C, b"\r\n" + P),                # a control byte ends a sequence and acts
        (b"2\x00\x0a\x1a\x02\x04\r", b"2\r\n2\r\n" + P))),  # other control bytes do nothing
    ("history", steps(
        *[(b"%d\r" % i, b"%d\r\n%d\r\n" % (i, i) + P) for i in range(1, 10)],
        (UP, b"9"), (UP, b"\b8"), (UP + UP + UP + UP + UP + UP, b"\b7\b6\b5\b4\b3\b2"),
        (UP, b""),                                  # eight lines are kept: no ninth
        (DOWN, b"\b3"), (DOWN * 6, b"\b4\b5\b6\b7\b8\b9"),
        (DOWN, b"\b" + ESC + b"[K"),                # back to the empty line
        (DOWN, b""),
        (b"77\r77\r", b"77\r\n77\r\n" + P + b"77\r\n77\r\n" + P),
        (UP + UP, b"77\b\b" + ESC + b"[K9"),       # a repeated line is recorded once
        (b"\r", b"\r\n9\r\n" + P))),
    ("history after a shorter recall erases the tail", steps(
        (b"'long line'\r", b"'long line'\r\n'long line'\r\n" + P),
        (b"1\r", b"1\r\n1\r\n" + P),
        (UP + UP, b"1\b'long line'"),
        (DOWN, ESC + b"[11D" + ESC + b"[K1"),
        (CTRL_C, b"\r\n" + P))),
    ("completion of module members and attributes", steps(
        (b"import sys\r", b"import sys\r\n" + P),
        (b"sys.ver\t", b"sys.version"),             # the common prefix of version, version_info
        (b"\t", b"\r\nversion         version_info\r\n" + P + b"sys.version"),
        (b"_\t\r", b"_info\r\n(3, 4, 0)\r\n" + P),
        (b"s = 'abc'\r", b"s = 'abc'\r\n" + P),
        (b"s.isu\t", b"s.isupper"),
        (b"()\r", b"()\r\nFalse\r\n" + P),
        (b"s.st\t", b"s.st\r\nstartswith      strip\r\n" + P + b"s.st"),
        (CTRL_C, b"\r\n" + P),
        (b"counter = 5\rcou\t\r", b"counter = 5\r\n" + P + b"counter\r\n5\r\n" + P),
        (b"sys.nothing.x\t", b"sys.nothing.x"),     # an unknown name completes nothing
        (CTRL_C, b"\r\n" + P),
        (b"[1, \t", b"[1,     "),                   # after a space Tab indents
        (CTRL_C, b"\r\n" + P))),
    ("completion of import", lambda s: completion_of_import(s)),
    ("Tab at an empty prompt lists __main__", lambda s: tab_lists_main(s)),
    ("blocks with automatic indentation", steps(
        (b"def f():\r", b"def f():\r\n" + C + b"    "),
        (b"return 7\r", b"return 7\r\n" + C + b"    "),
        (b"\r", b"\r\n" + C + b"    "),             # a blank line keeps the indentation once
        (b"\r", b"\r\n" + C),                       # after two, none
        (b"\r", b"\r\n" + P),                       # and an empty line ends the block
        (b"f()\r", b"f()\r\n7\r\n" + P),
        (b"for i in range(3):\r", b"for i in range(3):\r\n" + C + b"    "),
        (b"print(i)\r", b"print(i)\r\n" + C + b"    "),
        (BS, b"\b\b\b\b" + ESC + b"[K"),            # one Backspace takes the indentation
        (b"\r", b"\r\n0\r\n1\r\n2\r\n" + P),
        (b"if 1:\rif 1:\r", b"if 1:\r\n" + C + b"    if 1:\r\n" + C + b"        "),
        (b"x = 5\r", b"x = 5\r\n" + C + b"        "),
        (BS, b"\b\b\b\b" + ESC + b"[K"),            # eight spaces: Backspace takes four
        (b"y = 6\r", b"y = 6\r\n" + C + b"    "),
        (BS + b"\r", b"\b\b\b\b" + ESC + b"[K\r\n" + P),
        (b"x, y\r", b"x, y\r\n(5, 6)\r\n" + P),
        (b"if 1:\r ", b"if 1:\r\n" + C + b"    \b\b\b" + ESC + b"[K"),  # a space replaces it
        (b"   z = 2\r", b"   z = 2\r\n" + C),        # and ends the automatic indentation
        (b"\r", b"\r\n" + P),
        (b"z\r", b"z\r\n2\r\n" + P),
        (b"while 0:\r\t", b"while 0:\r\n" + C + b"    "),  # Tab ends automatic indentation
        (b"pass\r", b"pass\r\n" + C),
        (b"\r", b"\r\n" + P))),
    ("statements that continue, and those that do not", steps(
        (b"(1 +\r", b"(1 +\r\n" + C),
        (b"2)\r", b"2)\r\n3\r\n" + P),
        (b"'''a\r", b"'''a\r\n" + C),
        (b"b'''\r", b"b'''\r\n'a\\nb'\r\n" + P),
        (b"1 + \\\r", b"1 + \\\r\n" + C),
        (b"1\r", b"1\r\n2\r\n" + P),
        (b"for i in range(2): print(i)\r", b"for i in range(2): print(i)\r\n" + C),
        (CTRL_D, b"0\r\n1\r\n" + P),                 # Ctrl-D on an empty continuation runs it
        (b"[1,\r" + CTRL_C, b"[1,\r\n" + C + b"\r\n" + P))),  # Ctrl-C abandons the statement
    ("an unterminated quote is an error at once", lambda s: unterminated_quote(s)),
    ("Ctrl-C and Ctrl-D with text on the line", steps(
        (b"abc" + CTRL_C, b"abc\r\n" + P),
        (b"1" + CTRL_D + CTRL_B + b"+1\r", b"1+1\r\n2\r\n" + P))),
    ("Ctrl-B repeats the banner", lambda s: ctrl_b_banner(s)),
    ("paste mode runs its text as a module", steps(
        (CTRL_E + b"def g():\r    return 3\r\rprint(g())\rg() * 2\r" + CTRL_D,
         PASTE_BANNER + b"def g():\r\n===     return 3\r\n=== \r\n=== print(g())\r\n=== g() * 2\r\n=== \r\n3\r\n6\r\n" + P))),
    ("Ctrl-C in paste mode cancels it", steps(
        (CTRL_E + b"print('no')\r\t" + CTRL_C, PASTE_BANNER + b"print('no')\r\n=== \t\r\n" + P))),
    ("Ctrl-C stops a running loop", lambda s: ctrl_c_stops_loop(s)),
    ("Ctrl-C stops a sleep", lambda s: ctrl_c_stops_sleep(s)),
    ("input() reads through the line editor", steps(
        (b"input('? ')\r", b"input('? ')\r\n? "),
        (b"h\xc3\xa9" + LEFT + b"x\r", b"h\xc3\xa9\bx\xc3\xa9\b\r\n'hx\xc3\xa9'\r\n" + P),
        (b"input()\r" + CTRL_D, b"input()\r\nTraceback (most recent call last):\r\n"
         b"  File \"<stdin>\", line 1, in <module>\r\nEOFError: \r\n" + P))),
    ("Ctrl-C in input() raises KeyboardInterrupt", steps(
        (b"input('? ')\r", b"input('? ')\r\n? "),
        (CTRL_C, b"Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
         b"KeyboardInterrupt: \r\n" + P))),
    ("output is cooked", steps(
        (b"print('a\\nb\\r\\nc')\r", b"print('a\\nb\\r\\nc')\r\na\r\nb\r\nc\r\n" + P))),
    ("errors print their traceback", steps(
        (b"1/0\r", b"1/0\r\nTraceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
         b"ZeroDivisionError: division by zero\r\n" + P))),
    ("a 100 KB line", lambda s: long_line(s)),
]


def completion_of_import(s):
    c = s.console
    c.send(b"im\t")
    c.expect(b"import ")
    c.send(b"\t")
    listing = c.read_until(P + b"import ")
    assert listing.startswith(b"\r\n") and listing.endswith(b"\r\n" + P + b"import "), listing
    names = listing.split()
    for module in (b"sys", b"gc", b"collections", b"array"):
        assert module in names, (module, listing)
    assert b"print" not in names, listing          # modules only
    c.send(b"col\t")
    c.expect(b"collections")
    c.send(b"\r")
    c.expect(b"\r\n" + P)


def tab_lists_main(s):
    c = s.console
    c.send(b"zebra = 1\rapple = 2\r_hidden = 3\r")
    c.read_until(P + b"_hidden = 3\r\n" + P)
    c.send(b"\t")
    listing = c.read_until(b"\r\n" + P)
    assert listing.startswith(b"\r\n"), listing
    rows = listing[2:-len(b"\r\n" + P)].split(b"\r\n")
    names = set(b" ".join(rows).split())
    assert {b"zebra", b"apple"} <= names and b"_hidden" not in names and b"__name__" not in names, listing
    for row in rows:
        assert len(row) <= 64, row                 # rows of at most 64 columns
        words = row.split()
        for w in words[1:]:                        # every further name starts a 16-column slot
            assert row.index(b" " + w) % 16 == 15, row


def unterminated_quote(s):
    c = s.console
    c.send(b"'abc\r")
    out = c.read_until(P)
    assert out.startswith(b"'abc\r\nTraceback (most recent call last):\r\n") and b"SyntaxError" in out, out


def ctrl_b_banner(s):
    c = s.console
    c.send(CTRL_B)
    c.expect(b"\r\n")
    assert c.read_until(P) == s.banner + P


def ctrl_c_stops_loop(s):
    c = s.console
    c.send(b"n = 0\rwhile True:\r")
    c.expect(b"n = 0\r\n" + P + b"while True:\r\n" + C + b"    ")
    c.send(b"n += 1\r" + BS + b"\r")
    c.expect(b"n += 1\r\n" + C + b"    \b\b\b\b" + ESC + b"[K\r\n")
    time.sleep(0.3)
    c.send(CTRL_C)
    c.expect(b"Traceback (most recent call last):\r\n  File \"<stdin>\", line 2, in <module>\r\n"
             b"KeyboardInterrupt: \r\n" + P)
    c.send(b"n > 0\r")
    c.expect(b"n > 0\r\nTrue\r\n" + P)


def ctrl_c_stops_sleep(s):
    c = s.console
    c.send(b"import time\rtime.sleep(3)\r")
    c.expect(b"import time\r\n" + P + b"time.sleep(3)\r\n")
    time.sleep(0.3)
    c.send(CTRL_C)
    start = time.monotonic()
    c.expect(b"Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
             b"KeyboardInterrupt: \r\n" + P, timeout=10)
    assert time.monotonic() - start < 1.5, "the sleep ran on"


def long_line(s):
    c = s.console
    body = b"a" * 100000
    # Typed in pieces, each after the echo of the one before, as a terminal at speed would
    # (a board's receive queue holds 128 bytes).
    c.send(b"t = '")
    c.expect(b"t = '")
    for i in range(0, len(body), 64):
        c.send(body[i:i + 64])
        c.expect(body[i:i + 64])
    c.send(b"'\r")
    c.expect(b"'\r\n")
    after = c.read_until(P, timeout=60)
    if not s.roomy_heap and after != P:
        # Too big for the heap: a clear error, and the prompt still works.
        assert b"MemoryError" in after, after
        c.send(b"1 + 1\r")
        c.expect(b"1 + 1\r\n2\r\n" + P)
        return
    assert after == P, after
    c.send(b"len(t), t == 'a' * 100000\r")
    c.expect(b"len(t), t == 'a' * 100000\r\n(100000, True)\r\n" + P)
    c.send(UP + UP)                                # the long line was recorded
    c.expect(b"len(t), t == 'a' * 100000" + ESC + b"[25Dt = '")
    c.read_until(b"'", timeout=60)
    c.send(CTRL_C)
    c.expect(b"\r\n" + P)


def ctrl_d_at_prompt(s):
    s.console.send(CTRL_D)
    s.console.expect(b"\r\n")
    if s.ends_with_repl:
        assert s.process.wait() == 0


def sys_exit_at_prompt(s):
    s.console.send(b"import sys\rsys.exit(3)\r")
    s.console.expect(b"import sys\r\n" + P + b"sys.exit(3)\r\n")
    if s.ends_with_repl:
        assert s.process.wait() == 3


CASES += [
    ("Ctrl-D at an empty prompt", ctrl_d_at_prompt),
    ("SystemExit leaves the REPL", sys_exit_at_prompt),
]

if __name__ == "__main__":
    raise SystemExit(run_cases(__doc__, CASES))
