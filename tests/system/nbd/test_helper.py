"""The host-side helper (tools/fernwick_host.py) against the test export and a PTY: files
on, listed, off and deleted, clear messages for a read-only drive, an empty drive and a
missing board, no mount or temporary folder left behind on any path, and the built-in
console terminal."""
import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time

import nbd_harness as h

HELPER_PYTHON = "/usr/bin/python3"


def fuse_mounts(tmp):
    """The helper's mounts under `tmp` (its TMPDIR here): other tests running at the same
    time mount drives of their own elsewhere."""
    with open("/proc/mounts") as f:
        return [line for line in f if os.path.join(tmp, "fernwick-drive-") in line]


class DriveCommands(h.FuseTestCase):
    def setUp(self):
        super().setUp()
        self.tmp = os.path.join(self.work, "tmp")  # the helper's temporary folders go here
        os.mkdir(self.tmp)

    def helper(self, export, *args, check=True, **kw):
        p = h.run([HELPER_PYTHON, h.HELPER, "--state", self.work] + list(args), check=False,
                  env={"TMPDIR": self.tmp}, cwd=self.work, **kw)
        self.assertEqual(os.listdir(self.tmp), [], "the helper left a temporary folder")
        self.assertEqual(fuse_mounts(self.tmp), [], "the helper left a mount")
        if check and p.returncode != 0:
            self.fail("helper %s failed (%d): %s%s" % (args, p.returncode, p.stdout, p.stderr))
        return p

    def test_put_ls_get_rm(self):
        src = os.path.join(self.work, "project")
        os.makedirs(os.path.join(src, "lib", "drivers"))
        files = {"code.py": b"import drivers\nprint('hi')\n", "lib/drivers/motor_controller.py": os.urandom(20000),
                 "lib/readme with spaces.txt": b"text\n" * 100}
        for name, data in files.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        with h.Export(self.work, image=self.image) as export:
            self.helper(export, "put", os.path.join(src, "code.py"))
            self.helper(export, "put", os.path.join(src, "lib"))
            self.helper(export, "mkdir", "/data")
            self.helper(export, "put", os.path.join(src, "code.py"), "data/copy.py")
            listing = self.helper(export, "ls", "-r").stdout.splitlines()
            for name in ("/code.py", "/lib/", "/lib/drivers/motor_controller.py", "/lib/readme with spaces.txt",
                         "/data/copy.py"):
                self.assertIn(name, listing)
            self.assertEqual(sorted(self.helper(export, "ls", "lib").stdout.splitlines()),
                             ["drivers/", "readme with spaces.txt"])
            self.assertIn("motor_controller.py", self.helper(export, "ls", "-l", "/lib/drivers").stdout)
            out = os.path.join(self.work, "back")
            os.mkdir(out)
            self.helper(export, "get", "/code.py", "lib", out)
            for name, data in files.items():
                self.assertEqual(self.file_bytes(os.path.join(out, name)), data, name)
            self.helper(export, "rm", "/code.py")
            p = self.helper(export, "rm", "/lib", check=False)
            self.assertEqual(p.returncode, 1)
            self.assertIn("a folder needs rm -r", p.stderr)
            self.helper(export, "rm", "-r", "/lib")
            self.assertEqual(self.helper(export, "ls").stdout.splitlines(), ["data/"])
            p = self.helper(export, "get", "/nothing.txt", out, check=False)
            self.assertEqual(p.returncode, 1)
            # Writing commands synchronise the drive when they are done.
            self.assertIn("sync", export.event_lines())
        h.fsck_partition(self.image, self.work)

    def test_refusals_explained(self):
        local = os.path.join(self.work, "f.txt")
        with open(local, "w") as f:
            f.write("x")
        original = self.file_bytes(self.image)
        with h.Export(self.work, "--write-protected", image=self.image) as export:
            p = self.helper(export, "put", local, check=False)
            self.assertEqual(p.returncode, 1)
            self.assertIn("read-only for the host", p.stderr)
            self.helper(export, "ls")  # reading is fine
        self.assertEqual(self.file_bytes(self.image), original)
        with h.Export(self.work, "--no-medium", image=self.image) as export:
            p = self.helper(export, "ls", check=False)
            self.assertEqual(p.returncode, 1)
            self.assertIn("no medium", p.stderr)
        p = self.helper(None, "ls", check=False)
        self.assertEqual(p.returncode, 1)
        self.assertIn("is the board running?", p.stderr)
        # A copy that fails in mtools (a file larger than the drive) still unmounts.
        big = os.path.join(self.work, "big.bin")
        with open(big, "wb") as f:
            f.truncate(8 << 20)
        with h.Export(self.work, image=self.image) as export:
            p = self.helper(export, "put", big, check=False)
            self.assertEqual(p.returncode, 1)

    def test_interrupted_while_mounted(self):
        """SIGTERM during the final synchronise (slow here) still unmounts and cleans up."""
        local = os.path.join(self.work, "f.txt")
        with open(local, "w") as f:
            f.write("x" * 1000)
        with h.Export(self.work, "--sync-delay-ms", "3000", image=self.image) as export:
            proc = subprocess.Popen([HELPER_PYTHON, h.HELPER, "--state", self.work, "put", local],
                                    env=dict(h.tool_env(), TMPDIR=self.tmp), stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
            deadline = time.monotonic() + 30
            while "write" not in " ".join(export.event_lines()):
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.02)
            proc.send_signal(signal.SIGTERM)
            out, err = proc.communicate(timeout=60)
            self.assertNotEqual(proc.returncode, 0)
        self.assertEqual(fuse_mounts(self.tmp), [])
        self.assertEqual(os.listdir(self.tmp), [])


class Console(h.ExportTestCase):
    def read_until(self, fd, want, timeout=10):
        got = b""
        deadline = time.monotonic() + timeout
        while want not in got:
            remaining = deadline - time.monotonic()
            self.assertGreater(remaining, 0, "waited for %r, got %r" % (want, got))
            if select.select([fd], [], [], remaining)[0]:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                got += chunk
        self.assertIn(want, got)
        return got

    def start(self):
        """A PTY standing in for the board's console, and the helper on a terminal of its own."""
        self.board, board_slave = os.openpty()
        self.board_slave = board_slave
        os.symlink(os.ttyname(board_slave), os.path.join(self.work, "console"))
        self.user, user_slave = os.openpty()
        self.user_slave = user_slave
        self.saved = termios.tcgetattr(user_slave)
        self.proc = subprocess.Popen([HELPER_PYTHON, h.HELPER, "--state", self.work, "console", "--builtin"],
                                     stdin=user_slave, stdout=user_slave, stderr=user_slave, start_new_session=True)
        self.read_until(self.user, b"Ctrl-] leaves")

    def finish(self):
        self.assertEqual(self.proc.wait(timeout=10), 0)
        self.assertEqual(termios.tcgetattr(self.user_slave), self.saved, "the terminal is restored")
        for fd in (self.board, self.board_slave, self.user, self.user_slave):
            if fd >= 0:
                os.close(fd)

    def test_bytes_both_ways_and_leave(self):
        self.start()
        # The user's terminal is raw while connected: keys go through one by one, unedited.
        self.assertFalse(termios.tcgetattr(self.user_slave)[3] & termios.ICANON)
        os.write(self.user, b"print(1+1)\r\x03\x7f")
        self.assertEqual(self.read_until(self.board, b"\x7f"), b"print(1+1)\r\x03\x7f")
        os.write(self.board, b"2\r\n>>> ")
        self.read_until(self.user, b"2\r\n>>> ")
        os.write(self.user, b"abc\x1dnot sent")
        self.read_until(self.board, b"abc")
        self.finish()

    def test_board_goes_away(self):
        self.start()
        os.close(self.board_slave)
        os.close(self.board)
        self.board = self.board_slave = -1
        self.read_until(self.user, b"closed the console")
        self.finish()

    def test_no_console(self):
        p = h.run([HELPER_PYTHON, h.HELPER, "--state", self.work, "console", "--builtin"], check=False)
        self.assertEqual(p.returncode, 1)
        self.assertIn("no console at", p.stderr)


if __name__ == "__main__":
    h.main()
