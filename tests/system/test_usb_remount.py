"""Who may write the board's drive, seen from both sides: after storage.remount("/",
readonly=False) Python writes and the host gets a read-only drive (the read-only flag at
connect, EPERM for a write of a client that connected before); a remount back gives the
host its writes again. fsck.fat finds the volume clean after Python's writes."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import Board, main_of  # noqa: E402
import usb_host as u  # noqa: E402
from usb_host import h  # noqa: E402
from test_usb_drive import Raw, repl, served  # noqa: E402


def test_python_takes_the_drive(fernwick):
    with tempfile.TemporaryDirectory() as work, Board(fernwick) as board:
        con = repl(board)
        early = Raw(board)
        size, flags = early.connect()
        assert flags & h.FLAG_READ_ONLY == 0
        assert b"OSError: [Errno 30]" in con.run("open('/py.txt', 'w')")
        assert con.run("import storage; storage.remount('/', readonly=False)") == b""
        # Python writes now.
        out = con.run("f = open('/py.txt', 'w'); n = f.write('written by Python\\n' * 100); f.close(); "
                      "open('/py.txt').read(17)")
        assert out == b"'written by Python'\r\n", out
        # The host that was connected is refused its writes; reads go on.
        assert early.write(100 * 512, b"\x55" * 512) == h.EPERM
        error, _ = early.read(0, 512)
        assert error == 0
        early.disconnect()
        # A host connecting now is offered a read-only drive.
        c = Raw(board)
        _, flags = c.connect()
        assert flags & h.FLAG_READ_ONLY, flags
        assert c.write(100 * 512, b"\x55" * 512) == h.EPERM
        c.disconnect()
        assert "Status: Read-only" in board.log()
        assert "is_read_only: true" in h.run(["nbdinfo", u.uri(board)]).stdout
        # What Python wrote is whole for the host, and the volume is clean.
        image = os.path.join(work, "whole.img")
        u.copy_whole_disk(board, image)
        u.check_partition(image, work)
        out = h.run(["mtype", "-i", image + "@@512", "::/py.txt"]).stdout
        assert out == "written by Python\n" * 100, out
        # Remounted read-only for Python, the drive is the host's again.
        assert con.run("storage.remount('/', readonly=True)") == b""
        _, flags = served(board)
        assert flags & h.FLAG_READ_ONLY == 0
        assert b"OSError: [Errno 30]" in con.run("open('/py.txt', 'a')")


if __name__ == "__main__":
    main_of([test_python_takes_the_drive])
