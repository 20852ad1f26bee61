"""The host computer writing to a simulated board's USB drive through its NBD export
(DIR/drive.sock) with nbdsh, for tests of what host writes do to the board: each write puts
a sector of the file system's data area back with its own content and flushes, which is a
host write and the synchronise that follows it, and changes no file.

nbdsh runs through the NBD tests' harness (nbd/nbd_harness.py), with Debian's interpreter.
A board built without the USB drive export has no DIR/drive.sock: drive_uri() then returns
None and the tests that need the host say they are skipped."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "nbd"))
import nbd_harness as h  # noqa: E402

REWRITE = "s = h.get_size() - 512; b = h.pread(512, s); h.pwrite(b, s); h.flush(); print('ok')"
TRY_WRITE = ("ro = h.is_read_only(); s = h.get_size() - 512; b = h.pread(512, s)\n"
             "try:\n    h.pwrite(b, s); h.flush(); print(ro, 'written')\nexcept nbd.Error as e:\n"
             "    print(ro, 'refused', e.errno)\n")


def drive_uri(board, timeout=2):
    """The export's URI once DIR/drive.sock exists (a board whose USB has started), or None
    when the board serves none."""
    sock = board.path("drive.sock")
    end = time.monotonic() + timeout
    while not os.path.exists(sock):
        if time.monotonic() > end:
            return None
        time.sleep(0.05)
    return "nbd+unix:///?socket=" + sock


def host_write(uri):
    """One host write and its synchronise; the times before and after it (the board sees the
    synchronise between them)."""
    before = time.monotonic()
    assert h.nbdsh(uri, REWRITE).stdout.strip() == "ok"
    return before, time.monotonic()


def host_may_write(uri):
    """Whether a host write goes through; the export must offer itself read-only exactly when
    it does not, and refuse the write with EPERM."""
    out = h.nbdsh(uri, TRY_WRITE).stdout.split()
    assert out in (["False", "written"], ["True", "refused", "EPERM"]), out
    return out[1] == "written"
