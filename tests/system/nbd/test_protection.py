"""Who may write, an empty drive, and when the drive is synchronised: write protection
offered as the read-only flag and enforced per request (EPERM), a drive with no medium, and
FLUSH, FUA and disconnects reaching the export's synchronise."""
import os
import signal
import time

import nbd_harness as h


class WriteProtection(h.ExportTestCase):
    def setUp(self):
        super().setUp()
        h.make_disk(self.image, sectors=2048)

    def test_protected_at_connect(self):
        original = self.file_bytes(self.image)
        with h.Export(self.work, "--write-protected", image=self.image) as export:
            self.assertIn("is_read_only: true", h.run(["nbdinfo", export.uri()]).stdout)
            c = h.RawClient(export.sock)
            size, flags = c.connect()
            self.assertTrue(flags & h.FLAG_READ_ONLY)
            # A client that writes anyway is refused, and the connection goes on in step.
            self.assertEqual(c.write(4096, b"\x55" * 1000), h.EPERM)
            self.assertEqual(c.reply(c.request(h.CMD_TRIM, 0, 4096))[0], h.EPERM)
            self.assertEqual(c.read(0, 512), (0, original[:512]))
            self.assertEqual(c.reply(c.request(h.CMD_FLUSH))[0], 0)
            c.disconnect()
            p = h.nbdsh(export.uri(), "h.pwrite(b'x' * 512, 0)", check=False)
            self.assertNotEqual(p.returncode, 0)
            self.assertIn("Operation not permitted", p.stderr)
            if h.fuse_skip_reason() is None:
                with h.fuse_mount("--unix", export.sock) as disk:
                    self.assertEqual(os.stat(disk).st_mode & 0o222, 0, "the disk file is read-only")
                    local = os.path.join(self.work, "f.txt")
                    with open(local, "w") as f:
                        f.write("x")
                    p = h.run(["mcopy", "-i", disk + "@@512", local, "::/f.txt"], check=False)
                    self.assertNotEqual(p.returncode, 0)
        self.assertEqual(self.file_bytes(self.image), original)

    def test_protection_changes_while_connected(self):
        """The firmware may take the drive back for Python at any time: each write asks."""
        with h.Export(self.work, image=self.image) as export:
            c = h.RawClient(export.sock)
            size, flags = c.connect()
            self.assertFalse(flags & h.FLAG_READ_ONLY)
            self.assertEqual(c.write(512, b"a" * 512), 0)
            export.signal(signal.SIGUSR1, "status 4")
            self.assertEqual(c.write(1024, b"b" * 700), h.EPERM)
            self.assertEqual(c.read(512, 1024), (0, b"a" * 512 + self.file_bytes(self.image)[1024:1536]))
            c.disconnect()
            # A new connection now gets the read-only flag; when the drive comes back to the
            # host during it, writes are served again.
            self.assertIn("is_read_only: true", h.run(["nbdinfo", export.uri()]).stdout)
            c = h.RawClient(export.sock)
            size, flags = c.connect()
            self.assertTrue(flags & h.FLAG_READ_ONLY)
            export.signal(signal.SIGUSR1, "status 0")
            self.assertEqual(c.write(1024, b"c" * 512), 0)
            c.disconnect()
            self.assertIn("is_read_only: false", h.run(["nbdinfo", export.uri()]).stdout)
        data = self.file_bytes(self.image)
        self.assertEqual(data[512:1536], b"a" * 512 + b"c" * 512)


class NoMedium(h.ExportTestCase):
    def test_empty_drive(self):
        h.make_disk(self.image, sectors=2048)
        original = self.file_bytes(self.image)
        with h.Export(self.work, "--no-medium", image=self.image) as export:
            out = h.run(["nbdinfo", export.uri()]).stdout
            self.assertIn("export-size: 0", out)
            self.assertIn("is_read_only: true", out)
            p = h.nbdsh(export.uri(), "h.pread(512, 0)", check=False)
            self.assertNotEqual(p.returncode, 0)
            c = h.RawClient(export.sock)
            size, flags = c.connect()
            self.assertEqual(size, 0)
            self.assertEqual(c.read(0, 512)[0], h.EINVAL)
            # A medium arriving does not change a connected export's size: a re-plug sees it.
            export.signal(signal.SIGUSR2, "status 0")
            self.assertEqual(c.read(0, 512)[0], h.EINVAL)
            self.assertEqual(c.reply(c.request(h.CMD_FLUSH))[0], 0)
            c.disconnect()
            self.assertEqual(h.read_back(export, 0, 512), original[:512])
            self.assertIn("export-size: %d" % (2048 * 512), h.run(["nbdinfo", export.uri()]).stdout)


class Synchronise(h.ExportTestCase):
    """The export's synchronise is slow here (300 ms), so a reply sent before it returned
    would be seen before its "sync" event."""

    def wait_for_event(self, export, line, count):
        deadline = time.monotonic() + 10
        while export.event_lines().count(line) < count:
            self.assertLess(time.monotonic(), deadline, "no %r event" % line)
            time.sleep(0.01)

    def test_flush_and_fua_reply_after_sync(self):
        with h.Export(self.work, "--sync-delay-ms", "300", size=1 << 20) as export:
            c = h.RawClient(export.sock)
            c.connect()
            self.assertEqual(c.write(0, b"x" * 4096), 0)
            self.assertNotIn("sync", export.event_lines())
            self.assertEqual(c.reply(c.request(h.CMD_FLUSH))[0], 0)
            self.assertEqual(export.event_lines()[-2:], ["write 0 8", "sync"])
            self.assertEqual(c.write(8192, b"y" * 512, flags=1), 0)  # FUA
            self.assertEqual(export.event_lines()[-2:], ["write 16 1", "sync"])
            c.disconnect()

    def test_disconnect_with_unsynchronised_writes(self):
        with h.Export(self.work, size=1 << 20) as export:
            c = h.RawClient(export.sock)
            c.connect()
            self.assertEqual(c.write(0, b"x" * 512), 0)
            c.close()  # gone without FLUSH or DISC: an unplug
            self.wait_for_event(export, "sync", 1)
            # A connection that wrote nothing, or synchronised already, adds no sync.
            c = h.RawClient(export.sock)
            c.connect()
            c.read(0, 512)
            self.assertEqual(c.write(512, b"z" * 512), 0)
            self.assertEqual(c.reply(c.request(h.CMD_FLUSH))[0], 0)
            c.disconnect()
            h.read_back(export, 0, 16)
            self.assertEqual(export.event_lines().count("sync"), 2)


if __name__ == "__main__":
    h.main()
