"""The drive export played by real host tools, unchanged: nbdfuse with mtools copying files
on and off, fsck.fat on the result, nbdcopy, nbdsh, nbdinfo and qemu's NBD client, over the
Unix socket and the TCP port."""
import os
import random
import subprocess
import unittest

import nbd_harness as h


def mtools(disk, *args, check=True):
    """An mtools command on the partition of the whole-disk file `disk` (a command name and
    its arguments; "::" paths name the drive)."""
    cmd = [args[0], "-i", disk + "@@512"] + list(args[1:])
    return h.run(cmd, check=check)


class FilesOverFuse(h.FuseTestCase):
    """Files copied on and off through nbdfuse and mtools, as the helper tool does."""

    def make_tree(self):
        """Local files of the kinds a user copies: text, binary, a long name, a directory."""
        src = os.path.join(self.work, "src")
        os.makedirs(os.path.join(src, "lib", "adafruit_thing"))
        rng = random.Random(7)
        files = {
            "code.py": b'print("Hello World!")\n',
            "firmware blob.bin": bytes(rng.getrandbits(8) for _ in range(150000)),
            "A long file name with Capitals and spaces.txt": b"long names survive\r\n" * 40,
            "lib/adafruit_thing/__init__.py": b"VALUE = 1\n",
            "lib/adafruit_thing/sensor_driver_module.py": bytes(range(256)) * 33,
            "empty.txt": b"",
        }
        for name, data in files.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        return src, files

    def copy_on_and_off(self, target):
        src, files = self.make_tree()
        with h.fuse_mount(*target) as disk:
            for name in ("code.py", "firmware blob.bin", "A long file name with Capitals and spaces.txt", "empty.txt"):
                mtools(disk, "mcopy", "-D", "o", os.path.join(src, name), "::/" + name)
            mtools(disk, "mcopy", "-s", os.path.join(src, "lib"), "::/")
            listing = mtools(disk, "mdir", "-a", "::/").stdout
            self.assertIn("A long file name with Capitals and spaces.txt", listing)
            self.assertIn("firmware blob.bin", listing)
            # Replacing a file keeps one copy with the new contents.
            with open(os.path.join(src, "code.py"), "wb") as f:
                f.write(b"print('second')\n")
            files["code.py"] = b"print('second')\n"
            mtools(disk, "mcopy", "-D", "o", os.path.join(src, "code.py"), "::/code.py")
            out = os.path.join(self.work, "out")
            os.mkdir(out)
            mtools(disk, "mcopy", "-s", "-n", "::/*", out)
        for name, data in files.items():
            self.assertEqual(self.file_bytes(os.path.join(out, name)), data, name)
        h.fsck_partition(self.image, self.work)

    def test_unix_socket(self):
        with h.Export(self.work, image=self.image) as export:
            self.copy_on_and_off(["--unix", export.sock])
        self.assertTrue(any(line == "sync" for line in export.event_lines()),
                        "the copy's close or unmount must synchronise the drive")

    def test_tcp_port(self):
        with h.Export(self.work, image=self.image, tcp=True) as export:
            self.copy_on_and_off(["--tcp", "127.0.0.1", str(export.port)])

    def test_files_kept_across_connections(self):
        """A second mount (a re-plug) sees what the first one wrote."""
        with h.Export(self.work, image=self.image) as export:
            local = os.path.join(self.work, "data.bin")
            with open(local, "wb") as f:
                f.write(os.urandom(40000))
            with h.fuse_mount("--unix", export.sock) as disk:
                mtools(disk, "mcopy", local, "::/data.bin")
            with h.fuse_mount("--unix", export.sock, readonly=True) as disk:
                back = os.path.join(self.work, "back.bin")
                mtools(disk, "mcopy", "::/data.bin", back)
        self.assertEqual(self.file_bytes(back), self.file_bytes(local))


class RawBlocks(h.ExportTestCase):
    """Whole-disk and block-level clients: nbdinfo, nbdcopy, nbdsh, qemu-img and qemu-io."""

    def setUp(self):
        super().setUp()
        h.make_disk(self.image, sectors=4096)

    def test_nbdinfo_describes_the_export(self):
        with h.Export(self.work, "--description", "Fernwick test drive", image=self.image, tcp=True) as export:
            for uri in (export.uri(), export.tcp_uri()):
                out = h.run(["nbdinfo", uri]).stdout
                self.assertIn('export="FERNWICK"', out)
                self.assertIn("export-size: %d" % (4096 * 512), out)
                self.assertIn("description: Fernwick test drive", out)
                self.assertIn("is_read_only: false", out)
                self.assertIn("can_flush: true", out)
                self.assertIn("can_multi_conn: false", out)
            out = h.run(["nbdinfo", "--list", export.uri()]).stdout
            self.assertIn('export="FERNWICK"', out)
            # The name as well as the default selects the export; another name does not.
            h.run(["nbdinfo", "nbd+unix:///FERNWICK?socket=" + export.sock])
            p = h.run(["nbdinfo", "nbd+unix:///OTHER?socket=" + export.sock], check=False)
            self.assertNotEqual(p.returncode, 0)

    def test_nbdcopy_whole_disk(self):
        original = self.file_bytes(self.image)
        with h.Export(self.work, image=self.image, tcp=True) as export:
            for uri in (export.uri(), export.tcp_uri()):
                out = os.path.join(self.work, "copy.img")
                h.run(["nbdcopy", uri, out])
                self.assertEqual(self.file_bytes(out), original)
            # And the other way: a whole new disk written through the export.
            new = os.path.join(self.work, "new.img")
            with open(new, "wb") as f:
                f.write(os.urandom(4096 * 512))
            h.run(["nbdcopy", new, export.uri()])
        self.assertEqual(self.file_bytes(self.image), self.file_bytes(new))

    # Aligned, unaligned within one sector, unaligned across many sectors, the last bytes,
    # the first byte, and one overwriting part of an earlier one.
    WRITES = [(1024, 1024), (5 * 512 + 100, 37), (7 * 512 - 3, 512 * 9 + 7), (4096 * 512 - 10, 10), (0, 1),
              (1500, 20)]

    def test_nbdsh_blocks_aligned_and_not(self):
        script = """
import random
rng = random.Random(1)
size = h.get_size()
assert size == 4096 * 512, size
assert h.pread(512, 0)[510:] == b'\\x55\\xaa'
for off, n in %r:
    data = rng.randbytes(n)
    h.pwrite(data, off)
    assert h.pread(n, off) == data, (off, n)
h.flush()
h.trim(8192, 4096)
print("ok")
""" % (self.WRITES,)
        expected = bytearray(self.file_bytes(self.image))
        rng = random.Random(1)
        for off, n in self.WRITES:
            expected[off:off + n] = rng.randbytes(n)
        with h.Export(self.work, image=self.image) as export:
            self.assertEqual(h.nbdsh(export.uri(), script).stdout.strip(), "ok")
        # Everything around the unaligned writes is kept (read-modify-write), TRIM changes
        # nothing, and the flush reached the export.
        self.assertEqual(self.file_bytes(self.image), bytes(expected))
        self.assertIn("sync", export.event_lines())

    def test_nbdsh_errors(self):
        script = """
size = h.get_size()
for off, n in [(size, 1), (size - 1, 2), (2**63, 512)]:
    try:
        h.pread(n, off)
        raise SystemExit("read past the end at %d succeeded" % off)
    except nbd.Error as e:
        assert e.errno == 'EINVAL', e.errno
# A failing sector reaches the client as EIO, and the connection goes on.
try:
    h.pread(512, 3000 * 512)
    raise SystemExit("read of a bad sector succeeded")
except nbd.Error as e:
    assert e.errno == 'EIO', e.errno
try:
    h.pwrite(b'x' * 512, 3500 * 512)
    raise SystemExit("write of a bad sector succeeded")
except nbd.Error as e:
    assert e.errno == 'EIO', e.errno
assert h.pread(16, 0) == h.pread(16, 0)
print("ok")
"""
        with h.Export(self.work, "--bad-sector", "3000", image=self.image) as export:
            self.assertEqual(h.nbdsh(export.uri(), script).stdout.strip(), "ok")

    def test_qemu_clients(self):
        with h.Export(self.work, image=self.image, tcp=True) as export:
            qemu_uri = "nbd+unix:///FERNWICK?socket=" + export.sock
            out = h.run(["qemu-img", "info", "--output=human", qemu_uri]).stdout
            self.assertIn("virtual size: 2 MiB (2097152 bytes)", out)
            copy = os.path.join(self.work, "qemu-copy.img")
            h.run(["qemu-img", "convert", "-f", "raw", "-O", "raw", "nbd://127.0.0.1:%d/FERNWICK" % export.port, copy])
            self.assertEqual(self.file_bytes(copy), self.file_bytes(self.image))
            h.run(["qemu-io", "-f", "raw", "-c", "write -P 0xa5 1000 3000", "-c", "flush", qemu_uri])
            out = h.run(["qemu-io", "-f", "raw", "-r", "-c", "read -P 0xa5 1000 3000", qemu_uri]).stdout
            self.assertNotIn("Pattern verification failed", out)
        self.assertEqual(self.file_bytes(self.image)[1000:4000], b"\xa5" * 3000)


if __name__ == "__main__":
    h.main()
