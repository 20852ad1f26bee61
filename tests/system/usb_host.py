"""The host computer's side of a simulated board's USB drive for the whole-board tests: the
drive reached through DIR/drive.sock with Debian's tools (nbdfuse, mtools, nbdcopy, nbdsh,
fsck.fat), each run with a time limit. Builds on the drive-export harness in nbd/.

    with Board(fernwick) as board:
        with mounted(board) as disk:
            mtools(disk, "mcopy", "local.txt", "::/local.txt")
"""
import contextlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "nbd"))
import nbd_harness as h  # noqa: E402
from board import BoardError, Skipped, wait_for  # noqa: E402

SECTOR = h.SECTOR
# The board's drive: every flash block before the reserved pages, and the partition table.
FLASH_BYTES = 0x2E8000


def drive_socket(board, timeout=20):
    """DIR/drive.sock once the board has plugged its drive in."""
    sock = board.path("drive.sock")
    wait_for(lambda: os.path.exists(sock) or board.proc.poll() is not None, timeout, "DIR/drive.sock")
    if board.proc.poll() is not None:
        raise BoardError("fernwick exited with status %d" % board.proc.returncode)
    return sock


def uri(board):
    return "nbd+unix:///?socket=" + drive_socket(board)


@contextlib.contextmanager
def mounted(board, readonly=False):
    """The drive as a whole-disk file through nbdfuse; unmounted on every path."""
    with h.fuse_mount("--unix", drive_socket(board), readonly=readonly) as disk:
        yield disk


def mtools(disk, *args, check=True):
    """An mtools command on the drive's FAT partition inside the whole-disk file `disk`."""
    return h.run([args[0], "-i", disk + "@@%d" % SECTOR] + list(args[1:]), check=check)


def synchronise(disk):
    """What a host does to finish writing: its cached writes go out and the drive is told to
    synchronise (through nbdfuse, an fsync of the disk file is a FLUSH)."""
    fd = os.open(disk, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def copy_whole_disk(board, dest):
    """The whole disk through nbdcopy; returns its bytes."""
    h.run(["nbdcopy", uri(board), dest])
    with open(dest, "rb") as f:
        return f.read()


def check_partition(image, workdir):
    """fsck.fat -n on the partition of a whole-disk image; raises with its report if unclean."""
    return h.fsck_partition(image, workdir)


def mbr_fields(block):
    """(partition type, first sector, sector count, signature) of the first MBR entry."""
    kind = block[450]
    first, count = struct.unpack("<II", block[454:462])
    return kind, first, count, block[510:512]


def skip_reason():
    return h.fuse_skip_reason()


def require_host_tools():
    """Skips the calling test when this machine cannot mount the drive (no FUSE, no tools)."""
    reason = skip_reason()
    if reason:
        raise Skipped(reason)
