"""The USB serial functions as usb_cdc presents them, played from the host with pyserial on
the PTYs: the module and its Serial type, time-outs, the 128-byte receive queue with its
pausing rule, reset_input_buffer, Ctrl-C against queued input and blocked reads, a large push
into the console while a program is busy, and the data port that boot.py asks for (put on
the drive with nbdfuse and mtools, so those tests need FUSE)."""
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import Board, main_of, wait_for  # noqa: E402
import usb_host as u  # noqa: E402


def pattern(n, start=0):
    """n bytes of letters (never the interrupt character), different at every offset mod 26."""
    return bytes(65 + (start + i) % 26 for i in range(n))


def test_module_and_type(fernwick):
    with Board(fernwick) as board:
        con = board.console()
        con.prompt()
        con.run("import usb_cdc; s = usb_cdc.console")
        cases = [
            ("type(s) is usb_cdc.Serial", b"True"),
            ("usb_cdc.data is None", b"True"),  # boot.py did not ask for the data port
            ("(s.timeout, s.write_timeout)", b"(None, None)"),
            ("s.timeout = 0.5; s.timeout", b"0.5"),
            ("s.timeout = 0.00001; s.timeout", b"0.0001"),  # one tick of 100 us
            ("s.timeout = None; s.timeout is None", b"True"),
            ("s.timeout = -2; s.timeout is None", b"True"),
            ("s.timeout = 1e30; s.timeout > 1e12", b"True"),  # held at the longest time-out
            ("s.timeout = float('nan'); s.timeout is None", b"True"),
            ("s.write_timeout = 3; s.write_timeout", b"3.0"),
            ("(s.in_waiting, s.out_waiting, s.connected)", b"(0, 0, True)"),
            ("(s.flush(), s.reset_output_buffer(), s.reset_input_buffer())", b"(None, None, None)"),
            ("usb_cdc.enable(console=True, data=True); usb_cdc.data is None", b"True"),
            ("usb_cdc.disable(); usb_cdc.enable(); type(usb_cdc.console).__name__", b"'Serial'"),
            ("s.write(b'xyz\\r\\n')", b"xyz\r\n5"),
        ]
        for line, want in cases:
            assert con.run(line).rstrip(b"\r\n") == want, (line, con.run("0"))
        errors = [
            ("usb_cdc.Serial()", b"TypeError"),
            ("usb_cdc.enable(True)", b"TypeError"),
            ("s.timeout = 'soon'", b"TypeError"),
            ("usb_cdc.Serial.reset_input_buffer(3)", b"TypeError"),
            ("usb_cdc.console = None", b"AttributeError"),
        ]
        for line, kind in errors:
            out = con.run(line)
            assert kind in out, (line, out)
        # Console output still flows after the switches were turned back on.
        assert con.run("print('after')") == b"after\r\n"


def test_queue_pausing_and_reset(fernwick):
    with Board(fernwick) as board:
        con = board.console()
        con.prompt()
        con.run("import time, usb_cdc; s = usb_cdc.console")
        # 200 bytes at a program that does not read: the first 128 are kept, the rest dropped;
        # after a read takes bytes, new ones are queued again.
        con.send_paced(b"print('go'); time.sleep(1); n = s.in_waiting; d = s.read(n); print(n, d); "
                       b"print('again'); time.sleep(1); print(s.in_waiting, s.read(s.in_waiting))")
        con.send(b"\r")
        con.expect(b"go\r\n")
        con.send(pattern(200))
        out = con.expect(b"again\r\n", timeout=10)
        assert out.endswith(b"128 b'%s'\r\nagain\r\n" % pattern(128)), out
        con.send(b"0123456789")
        out = con.expect(b">>> ", timeout=10)
        assert out == b"10 b'0123456789'\r\n>>> ", out
        # reset_input_buffer empties the queue.
        con.send_paced(b"print('go'); time.sleep(0.6); a = s.in_waiting; s.reset_input_buffer(); print(a, s.in_waiting)")
        con.send(b"\r")
        con.expect(b"go\r\n")
        con.send(b"hello")
        assert con.expect(b">>> ").endswith(b"5 0\r\n>>> ")


def test_reads_and_timeouts(fernwick):
    with Board(fernwick) as board:
        con = board.console()
        con.prompt()
        con.run("import time, usb_cdc; s = usb_cdc.console")
        # A read that times out returns what came (nothing here) after about the time-out.
        out = con.run("s.timeout = 0.2; t = time.monotonic(); d = s.read(5); e = time.monotonic() - t; "
                      "print(d, 0.19 < e < 1.5)")
        assert out == b"b'' True\r\n", out
        # readline stops at the line end; the rest comes when the time-out ends a later one.
        # read() without a size takes one byte; readinto makes one transfer.
        con.send_paced(b"s.timeout = 1; print('go'); a = s.readline(); b = s.read(); buf = bytearray(8); "
                       b"k = s.readinto(buf); c = s.readline(); print(a, b, k, bytes(buf[:k]), c)")
        con.send(b"\r")
        con.expect(b"go\r\n")
        con.send(b"line one\nXtail")
        out = con.expect(b">>> ", timeout=10)
        assert out == b"b'line one\\n' b'X' 4 b'tail' b''\r\n>>> ", out


def test_ctrl_c_discards_queued_input_and_ends_blocked_reads(fernwick):
    with Board(fernwick) as board:
        con = board.console()
        con.prompt()
        con.run("import time, usb_cdc; s = usb_cdc.console")
        # Bytes typed before a Ctrl-C are discarded with it: they never reach the REPL.
        con.send(b"print('go'); time.sleep(0.8)\r")
        con.expect(b"go\r\n")
        con.send(b"ZZZ\x03")
        assert b"KeyboardInterrupt" in con.expect(b">>> ", timeout=5)
        assert con.run("1+1") == b"2\r\n"
        # A read that waits forever gives way to Ctrl-C.
        con.send(b"s.timeout = None; print('go'); s.read(1)\r")
        con.expect(b"go\r\n")
        time.sleep(0.3)
        con.interrupt("blocked read ended")
        assert con.run("s.in_waiting") == b"0\r\n"


def test_large_push_while_busy(fernwick):
    # 200 KB pushed at the console while the program sleeps: the queue keeps the first 128
    # bytes and drops the rest, the host's writes are never held up for long, and the board
    # answers at once afterwards.
    size = 200 * 1024
    data = pattern(size)
    with Board(fernwick) as board:
        con = board.console()
        con.port.write_timeout = 20
        con.prompt()
        con.run("import time, usb_cdc; s = usb_cdc.console")
        con.send(b"print('go'); time.sleep(3); n = s.in_waiting; d = s.read(n); print(n, d)\r")
        con.expect(b"go\r\n")
        pushed = {}

        def push():
            t0 = time.monotonic()
            con.port.write(data)
            con.port.flush()
            pushed["seconds"] = time.monotonic() - t0

        writer = threading.Thread(target=push)
        writer.start()
        writer.join(25)
        assert not writer.is_alive(), "the host's writes were held up"
        print("measured: %d bytes pushed in %.3f s" % (size, pushed["seconds"]))
        assert pushed["seconds"] < 2.5, "the push outlasted the program's sleep: %.3f s" % pushed["seconds"]
        out = con.expect(b">>> ", timeout=10)
        assert out == b"128 b'%s'\r\n>>> " % data[:128], out
        assert con.run("sum(range(10))") == b"45\r\n"


def put_files(board, files):
    """Copies {drive name: bytes} onto the drive, then resets the board so that boot.py runs."""
    with tempfile.TemporaryDirectory() as tmp, u.mounted(board) as disk:
        for name, data in files.items():
            local = os.path.join(tmp, name)
            with open(local, "wb") as f:
                f.write(data)
            u.mtools(disk, "mcopy", "-D", "o", local, "::/" + name)
    board.reset()


def open_data_port(board):
    import serial
    wait_for(lambda: os.path.exists(board.path("data")), 20, "DIR/data")
    port = serial.Serial(board.path("data"), 115200, timeout=0.05)
    board.opened.append(port)
    return port


def read_line(port, timeout=10):
    end = time.monotonic() + timeout
    got = b""
    while not got.endswith(b"\n"):
        if time.monotonic() > end:
            raise AssertionError("data port: no line; got %r" % got)
        got += port.read(256)
    return got


# The program on the board's end of the data port: answers each line it reads. The host
# speaks first: what the board writes before the host has opened the port is lost, as on a
# real board.
DATA_ECHO = b"""import time, usb_cdc
d = usb_cdc.data
d.timeout = 0.1
print('console', usb_cdc.console is not None, 'data', type(d).__name__)
while True:
    line = d.readline()
    if not line:
        continue
    if line == b'wait\\n':
        time.sleep(0.5)
        n = d.in_waiting
        d.reset_input_buffer()
        d.write(('waiting %d then %d\\n' % (n, d.in_waiting)).encode())
    elif line == b'timed\\n':
        d.timeout = 0.3
        t = time.monotonic()
        got = d.read(4)
        d.write(('timed %r %d\\n' % (got, 0.25 < time.monotonic() - t < 2)).encode())
        d.timeout = 0.1
    else:
        d.write(line.upper())
"""


def test_data_port_from_boot_py(fernwick):
    u.require_host_tools()
    with Board(fernwick) as board:
        con = board.console()
        con.prompt()
        assert not os.path.exists(board.path("data"))
        put_files(board, {"boot.py": b"import usb_cdc\nusb_cdc.enable(console=True, data=True)\n",
                          "code.py": DATA_ECHO})
        port = open_data_port(board)
        con.expect(b"console True data Serial", timeout=20)
        # Lines both ways, each answered before the next is sent (the queue holds 128 bytes).
        for i in range(40):
            text = pattern(60, i).lower() + b"\n"
            port.write(text)
            assert read_line(port) == text.upper()
        # in_waiting counts what came while the program slept; reset_input_buffer drops it.
        port.write(b"wait\nabcdefghij")
        assert read_line(port) == b"waiting 10 then 0\n"
        port.write(b"timed\n")
        assert read_line(port) == b"timed b'' 1\n"
        port.write(b"timed\nxy")
        assert read_line(port) == b"timed b'xy' 1\n"
        assert "Fernwick Data" in board.log()


def test_only_the_data_port(fernwick):
    # boot.py turns the console off: the host sees the data port and the drive only.
    u.require_host_tools()
    program = (b"import usb_cdc\nd = usb_cdc.data\nd.readline()\n"
               b"d.write(('console %r data %s\\n' % (usb_cdc.console, type(d).__name__)).encode())\n")
    with Board(fernwick) as board:
        board.console().prompt()
        put_files(board, {"boot.py": b"import usb_cdc\nusb_cdc.enable(console=False, data=True)\n",
                          "code.py": program})
        port = open_data_port(board)
        port.write(b"hello\n")
        assert read_line(port) == b"console None data Serial\n"
        wait_for(lambda: not os.path.exists(board.path("console")), 10, "DIR/console to go")
        u.drive_socket(board)


if __name__ == "__main__":
    main_of([test_module_and_type, test_queue_pausing_and_reset, test_reads_and_timeouts,
             test_ctrl_c_discards_queued_input_and_ends_blocked_reads, test_large_push_while_busy,
             test_data_port_from_boot_py, test_only_the_data_port])
