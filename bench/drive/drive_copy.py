"""Copying onto the drive as the host does: a 1 MB file through nbdfuse and mtools onto a disk
the size of the board's, served by the drive's NBD server (nbd_test_export, file-backed),
beside the same copy onto a plain image file. Prints MB/s (best of several rounds) for each,
the helper tool's whole put (mount, copy, synchronise, unmount), and a whole-disk nbdcopy.
With --fernwick, the same copy onto a simulated board's own drive (the flash device with its
page cache behind the mass-storage function) is timed too.

    /usr/bin/python3 bench/drive/drive_copy.py --export build/release/nbd_test_export \
        [--fernwick build/release/fernwick]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_TESTS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "system")
sys.path.insert(0, os.path.join(SYSTEM_TESTS, "nbd"))
sys.path.insert(0, SYSTEM_TESTS)
import nbd_harness as h  # noqa: E402

# The board's drive: the flash area less its scratch page, plus the master boot record.
BOARD_SECTORS = (0x2E8000 - 4096) // 512 + 1
FILE_SIZE = 1 << 20


def best_of(rounds, step):
    best = float("inf")
    for _ in range(rounds):
        t0 = time.perf_counter()
        step()
        best = min(best, time.perf_counter() - t0)
    return best


def mcopy_and_sync(disk, local):
    h.run(["mcopy", "-i", disk + "@@512", "-D", "o", local, "::/payload.bin"])
    fd = os.open(disk, os.O_RDONLY)
    os.fsync(fd)  # the host's synchronise: through the export it is a FLUSH
    os.close(fd)


def board_copy(fernwick, local, rounds):
    """Best time of the copy onto a fresh simulated board's drive, mounted once."""
    from board import Board
    import usb_host
    with Board(os.path.abspath(fernwick)) as board:
        with usb_host.mounted(board) as disk:
            return best_of(rounds, lambda: mcopy_and_sync(disk, local))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--export", required=True)
    ap.add_argument("--fernwick", help="also time the copy onto this simulated board's drive")
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    h.EXPORT_PROGRAM = os.path.abspath(args.export)
    reason = h.fuse_skip_reason()
    if reason:
        print("drive benchmark not run: %s" % reason)
        return 0
    work = tempfile.mkdtemp(prefix="drive-bench-")
    try:
        local = os.path.join(work, "payload.bin")
        with open(local, "wb") as f:
            f.write(os.urandom(FILE_SIZE))
        plain = os.path.join(work, "plain.img")
        h.make_disk(plain, sectors=BOARD_SECTORS)
        served = os.path.join(work, "served.img")
        shutil.copyfile(plain, served)
        mb = FILE_SIZE / 1e6

        t_plain = best_of(args.rounds, lambda: mcopy_and_sync(plain, local))
        with h.Export(work, image=served) as export:
            with h.fuse_mount("--unix", export.sock) as disk:
                t_nbd = best_of(args.rounds, lambda: mcopy_and_sync(disk, local))
            helper = ["/usr/bin/python3", h.HELPER, "--socket", export.sock, "put", local]
            t_helper = best_of(args.rounds, lambda: h.run(helper))
            whole = os.path.join(work, "whole.img")
            t_copy = best_of(args.rounds, lambda: h.run(["nbdcopy", export.uri(), whole]))
        t_board = board_copy(args.fernwick, local, args.rounds) if args.fernwick else None
        disk_mb = BOARD_SECTORS * 512 / 1e6
        print("%-48s %8s %8s" % ("1 MB file copied with mtools", "s", "MB/s"))
        print("%-48s %8.4f %8.1f" % ("onto a plain image file", t_plain, mb / t_plain))
        print("%-48s %8.4f %8.1f" % ("onto the drive (nbdfuse, mounted)", t_nbd, mb / t_nbd))
        if t_board is not None:
            print("%-48s %8.4f %8.1f" % ("onto the board's drive (fernwick, flash)", t_board, mb / t_board))
        print("%-48s %8.4f %8.1f" % ("helper put (mount, copy, sync, unmount)", t_helper, mb / t_helper))
        print("%-48s %8.4f %8.1f" % ("nbdcopy of the whole %.1f MB disk" % disk_mb, t_copy, disk_mb / t_copy))
        print("drive / plain image time ratio: %.2f" % (t_nbd / t_plain))
        if t_board is not None:
            print("board's drive / plain image time ratio: %.2f" % (t_board / t_plain))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
