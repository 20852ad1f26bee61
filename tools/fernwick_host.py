#!/usr/bin/env python3
"""Plays the host computer for a simulated Fernwick board: files on and off its drive, and
its serial console.

    fernwick_host.py [--state DIR] ls [-l] [-r] [PATH]
    fernwick_host.py [--state DIR] put LOCAL... [DRIVE_PATH]
    fernwick_host.py [--state DIR] get DRIVE_PATH... [LOCAL]
    fernwick_host.py [--state DIR] rm [-r] DRIVE_PATH...
    fernwick_host.py [--state DIR] mkdir DRIVE_PATH...
    fernwick_host.py [--state DIR] console [--data] [--builtin]

DIR is the board's state directory (default: $FERNWICK_STATE, else board/ or build/board/,
whichever holds a running board). The drive is reached through DIR/drive.sock: nbdfuse
mounts it as a disk file in a temporary folder, mtools works on the FAT partition inside,
and the mount is taken down again on every path, errors and interrupts included. The
console is DIR/console, opened with picocom or tio when installed, else with a small
built-in terminal (Ctrl-] leaves); --data opens the data port DIR/data instead, which exists
while boot.py has enabled it (usb_cdc.enable(data=True)).

Debian packages: libnbd-bin (nbdfuse), fuse, mtools. Python standard library only.
"""
import argparse
import contextlib
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

MOUNT_TIMEOUT = 20  # seconds for nbdfuse to reach the drive
TOOL_TIMEOUT = 300  # seconds for one mtools command
SECTOR = 512
LEAVE_KEY = b"\x1d"  # Ctrl-]


class HostError(Exception):
    """A failure explained to the user in one line; the tool exits with status 1."""


def tool_env():
    # mtools checks the disk geometry against a floppy's unless told not to.
    return dict(os.environ, MTOOLS_SKIP_CHECK="1")


def need(program, package):
    if shutil.which(program) is None:
        raise HostError("%s is not installed (Debian package %s)" % (program, package))


# ---------------------------------------------------------------------------
# The board's state directory

def find_state(explicit):
    """The state directory to use: the one given, else the first that holds a board."""
    if explicit:
        return explicit
    if os.environ.get("FERNWICK_STATE"):
        return os.environ["FERNWICK_STATE"]
    for candidate in ("board", os.path.join("build", "board")):
        if os.path.exists(os.path.join(candidate, "drive.sock")) or os.path.exists(
                os.path.join(candidate, "console")):
            return candidate
    return "board"


# ---------------------------------------------------------------------------
# The drive, mounted through nbdfuse

def partition_offset(disk):
    """Byte offset of the FAT partition: the first MBR partition's start, or 0 for a disk
    without a partition table."""
    with open(disk, "rb") as f:
        block = f.read(SECTOR)
    if len(block) < SECTOR or block[510:512] != b"\x55\xaa":
        return 0
    kind = block[446 + 4]
    start = struct.unpack("<I", block[446 + 8:446 + 12])[0]
    # A FAT boot sector also ends in 55 AA; its bytes at the partition entry are code.
    if kind == 0 or start == 0 or block[0] in (0xEB, 0xE9):
        return 0
    return start * SECTOR


def unmount(mnt):
    for attempt in range(50):
        if shutil.which("fusermount"):
            p = subprocess.run(["fusermount", "-u", "-q", mnt], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        else:
            p = subprocess.run(["umount", mnt], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
        if p.returncode == 0 or not os.path.ismount(mnt):
            return
        time.sleep(0.1)  # busy: a tool may still be closing the disk file
    print("fernwick_host: could not unmount %s" % mnt, file=sys.stderr)


@contextlib.contextmanager
def mounted_drive(sock, readonly):
    """Mounts the drive served at `sock` and yields the path of its disk file."""
    need("nbdfuse", "libnbd-bin")
    if not os.path.exists(sock):
        raise HostError("no drive at %s: is the board running?" % sock)
    if not os.path.exists("/dev/fuse"):
        raise HostError("/dev/fuse is missing: nbdfuse needs the FUSE kernel module")
    top = tempfile.mkdtemp(prefix="fernwick-drive-")
    mnt = os.path.join(top, "mnt")
    pidfile = os.path.join(top, "nbdfuse.pid")
    os.mkdir(mnt)
    cmd = ["nbdfuse", "-P", pidfile] + (["-r"] if readonly else []) + [os.path.join(mnt, "disk"), "--unix", sock]
    proc = None
    try:
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + MOUNT_TIMEOUT
        while not (os.path.exists(pidfile) and os.path.getsize(pidfile) > 0):
            if proc.poll() is not None:
                raise HostError("nbdfuse could not mount the drive: %s" % proc.stderr.read().decode().strip())
            if time.monotonic() > deadline:
                raise HostError("the drive did not answer within %d s (the board serves one host at a time: "
                                "is another program using it?)" % MOUNT_TIMEOUT)
            time.sleep(0.02)
        disk = os.path.join(mnt, "disk")
        if os.path.getsize(disk) == 0:
            raise HostError("the board reports no medium: its drive has no file system")
        yield disk
    finally:
        if proc is not None:
            if proc.poll() is None:
                unmount(mnt)
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.terminate()
                    proc.wait(timeout=10)
            proc.stderr.close()
        with contextlib.suppress(OSError):
            os.unlink(pidfile)
        with contextlib.suppress(OSError):
            os.rmdir(mnt)
        with contextlib.suppress(OSError):
            os.rmdir(top)


def drive_path(path):
    """An mtools path on the drive from a user's path ("lib/x.py", "/lib", "::/lib")."""
    if path.startswith("::"):
        path = path[2:]
    return "::/" + path.lstrip("/")


def local_path(path):
    # A name starting with "-" would read as an option.
    return "./" + path if path.startswith("-") else path


def mtools(disk, offset, command, *args, capture=False):
    """Runs one mtools command on the mounted drive; its messages go to the user. With
    capture, returns its standard output instead of showing it."""
    need(command, "mtools")
    cmd = [command, "-i", "%s@@%d" % (disk, offset)] + list(args)
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, env=tool_env(), timeout=TOOL_TIMEOUT,
                       stdout=subprocess.PIPE if capture else None, text=capture)
    if p.returncode != 0:
        raise HostError("%s failed (status %d)" % (command, p.returncode))
    return p.stdout


def synchronise(disk):
    """Asks the board to synchronise, as a host does after writing: the board writes its
    cache back and notices changed files."""
    fd = os.open(disk, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def with_drive(args, readonly, work):
    sock = args.socket or os.path.join(find_state(args.state), "drive.sock")
    with mounted_drive(sock, readonly) as disk:
        if not readonly and os.stat(disk).st_mode & 0o222 == 0:
            raise HostError("the drive is read-only for the host: a program on the board has taken it "
                            "(storage.remount)")
        offset = partition_offset(disk)
        work(disk, offset)
        if not readonly:
            synchronise(disk)


def cmd_ls(args):
    """Names in a folder, one a line, folders with a trailing "/" (with -r, the whole tree
    as paths); with -l, mtools' own listing with sizes and dates."""
    where = drive_path(args.path)
    recurse = ["-/"] if args.recursive else []

    def work(disk, offset):
        if args.long:
            mtools(disk, offset, "mdir", *recurse, where)
            return
        prefix = where.rstrip("/") + "/"
        for line in mtools(disk, offset, "mdir", "-b", *recurse, where, capture=True).splitlines():
            if args.recursive:
                print(line[2:] if line.startswith("::") else line)
            else:
                print(line[len(prefix):] if line.startswith(prefix) else line)
    with_drive(args, True, work)


def sources_and_destination(paths, default):
    """As cp: with one path it is the source, with more the last is the destination."""
    if len(paths) == 1:
        return paths, default
    return paths[:-1], paths[-1]


def cmd_put(args):
    sources, dest = sources_and_destination(args.paths, "/")
    for src in sources:
        if not os.path.exists(src):
            raise HostError("%s: no such file or directory" % src)

    def work(disk, offset):
        # -s copies directories whole; -D o replaces a file of the same name, as cp would.
        mtools(disk, offset, "mcopy", "-s", "-D", "o", *[local_path(s) for s in sources], drive_path(dest))
    with_drive(args, False, work)


def cmd_get(args):
    sources, dest = sources_and_destination(args.paths, ".")

    def work(disk, offset):
        mtools(disk, offset, "mcopy", "-s", "-n", *[drive_path(s) for s in sources], local_path(dest))
    with_drive(args, True, work)


def cmd_rm(args):
    def work(disk, offset):
        try:
            mtools(disk, offset, "mdeltree" if args.recursive else "mdel", *[drive_path(p) for p in args.paths])
        except HostError as e:
            # mdel calls a folder "not found"; say what is meant.
            raise HostError(str(e) if args.recursive else "%s; a folder needs rm -r" % e)
    with_drive(args, False, work)


def cmd_mkdir(args):
    def work(disk, offset):
        mtools(disk, offset, "mmd", *[drive_path(p) for p in args.paths])
    with_drive(args, False, work)


# ---------------------------------------------------------------------------
# The console

def builtin_terminal(path):
    """Connects the terminal to the console PTY until Ctrl-] or the board goes away."""
    import termios
    import tty
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    saved = None
    try:
        tty.setraw(fd)  # the board's side is raw; ours must not echo or edit lines either
        if os.isatty(0):
            saved = termios.tcgetattr(0)
            tty.setraw(0)
        os.write(2, b"Connected to %s. Ctrl-] leaves.\r\n" % path.encode())
        stdin_open = True
        while True:
            readable, _, _ = select.select([fd] + ([0] if stdin_open else []), [], [])
            if fd in readable:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    data = b""  # EIO: the board closed its side
                if not data:
                    os.write(2, b"\r\n[the board closed the console]\r\n")
                    return 0
                os.write(1, data)
            if 0 in readable:
                data = os.read(0, 4096)
                if not data:
                    stdin_open = False  # input ended (a pipe): keep showing output
                    continue
                if LEAVE_KEY in data:
                    data = data[:data.index(LEAVE_KEY)]
                    if data:
                        os.write(fd, data)
                    os.write(2, b"\r\n")
                    return 0
                os.write(fd, data)
    finally:
        if saved is not None:
            termios.tcsetattr(0, termios.TCSAFLUSH, saved)
        os.close(fd)


def cmd_console(args):
    if args.data:
        path = os.path.join(find_state(args.state), "data")
        if not os.path.exists(path):
            raise HostError("no data port at %s: is the board running, with usb_cdc.enable(data=True) "
                            "in its boot.py?" % path)
    else:
        path = args.console or os.path.join(find_state(args.state), "console")
        if not os.path.exists(path):
            raise HostError("no console at %s: is the board running?" % path)
    if not args.builtin and os.isatty(0):
        if shutil.which("picocom"):
            print("picocom: Ctrl-A Ctrl-X leaves", file=sys.stderr)
            return subprocess.call(["picocom", "-q", "-b", "115200", path])
        if shutil.which("tio"):
            print("tio: Ctrl-T Q leaves", file=sys.stderr)
            return subprocess.call(["tio", path])
    return builtin_terminal(path)


# ---------------------------------------------------------------------------

def parse_args(argv):
    ap = argparse.ArgumentParser(prog="fernwick_host.py", description="Files on and off a simulated Fernwick "
                                 "board's drive, and its console.")
    ap.add_argument("--state", help="the board's state directory (default: board/ or build/board/)")
    ap.add_argument("--socket", help="the drive's socket, instead of DIR/drive.sock")
    ap.add_argument("--console", help="the console's PTY, instead of DIR/console")
    sub = ap.add_subparsers(dest="command", required=True)
    p = sub.add_parser("ls", help="list a folder of the drive")
    p.add_argument("-r", "--recursive", action="store_true", help="list sub-folders too")
    p.add_argument("-l", "--long", action="store_true", help="with sizes and dates")
    p.add_argument("path", nargs="?", default="/")
    p.set_defaults(run=cmd_ls)
    p = sub.add_parser("put", help="copy files or folders onto the drive (the last path is where, default /)")
    p.add_argument("paths", nargs="+")
    p.set_defaults(run=cmd_put)
    p = sub.add_parser("get", help="copy files or folders off the drive (the last path is where, default .)")
    p.add_argument("paths", nargs="+")
    p.set_defaults(run=cmd_get)
    p = sub.add_parser("rm", help="delete files (with -r, folders) on the drive")
    p.add_argument("-r", "--recursive", action="store_true")
    p.add_argument("paths", nargs="+")
    p.set_defaults(run=cmd_rm)
    p = sub.add_parser("mkdir", help="make folders on the drive")
    p.add_argument("paths", nargs="+")
    p.set_defaults(run=cmd_mkdir)
    p = sub.add_parser("console", help="open the board's serial console")
    p.add_argument("--data", action="store_true", help="the data port (DIR/data) instead of the console")
    p.add_argument("--builtin", action="store_true", help="use the built-in terminal even if picocom or tio is there")
    p.set_defaults(run=cmd_console)
    return ap.parse_args(argv)


def leave_on_signal(signum, _frame):
    # Unwinds like Ctrl-C, so that the drive is unmounted and the terminal restored.
    raise SystemExit(128 + signum)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    signal.signal(signal.SIGTERM, leave_on_signal)
    signal.signal(signal.SIGHUP, leave_on_signal)
    try:
        return args.run(args) or 0
    except HostError as e:
        print("fernwick_host: %s" % e, file=sys.stderr)
        return 1
    except subprocess.TimeoutExpired as e:
        print("fernwick_host: %s took too long" % e.cmd[0], file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
