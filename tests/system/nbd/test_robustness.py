"""Clients that misbehave: each case below breaks the protocol in one way, then a new client
must connect and read correct data from the same server process, which must end cleanly
(no sanitizer report) at the end."""
import os
import signal
import socket
import struct
import time

import nbd_harness as h

SECTORS = 2048
SIZE = SECTORS * h.SECTOR


def option_header(option, length):
    return struct.pack(">QII", h.IHAVEOPT, option, length)


def request(cmd, offset, length, flags=0, handle=1):
    return struct.pack(">IHHQQI", h.REQUEST_MAGIC, flags, cmd, handle, offset, length)


def expect_closed(test, c, within=5.0):
    """The server closes the connection promptly (not after waiting for more data); the
    client's socket is closed afterwards."""
    c.s.settimeout(within)
    try:
        test.assertTrue(c.closed_by_server())
    except socket.timeout:
        test.fail("the server kept the connection open")
    finally:
        c.close()


class Misbehaving(h.ExportTestCase):
    @classmethod
    def setUpClass(cls):
        cls.work_dir = __import__("tempfile").mkdtemp(prefix="nbd-robust-")
        cls.image_path = os.path.join(cls.work_dir, "disk.img")
        with open(cls.image_path, "wb") as f:
            f.write(os.urandom(SIZE))
        with open(cls.image_path, "rb") as f:
            cls.content = f.read()
        cls.export = h.Export(cls.work_dir, "--io-timeout-ms", "1000", image=cls.image_path)

    @classmethod
    def tearDownClass(cls):
        cls.export.stop()
        __import__("shutil").rmtree(cls.work_dir, ignore_errors=True)

    def client(self):
        return h.RawClient(self.export.sock)

    def tearDown(self):
        # After every case: still running, and a well-behaved client gets correct data.
        self.assertTrue(self.export.alive(), self.export.stderr())
        for offset, length in ((0, 512), (SIZE - 4096, 4096), (12345, 777)):
            self.assertEqual(h.read_back(self.export, offset, length), self.content[offset:offset + length])
        super().tearDown()

    # -- handshake --------------------------------------------------------------

    def test_disconnect_during_handshake(self):
        for sent in (b"", struct.pack(">I", 3), struct.pack(">I", 3) + option_header(h.OPT_GO, 20)[:9],
                     struct.pack(">I", 3) + option_header(h.OPT_GO, 20) + b"\0\0"):
            c = self.client()
            c.recv_exact(18)
            c.s.sendall(sent)
            c.close()

    def test_garbage_handshake(self):
        for garbage in (b"\xff\xff\xff\xff", b"GET / HTTP/1.1\r\nHost: x\r\n\r\n",
                        struct.pack(">I", 3) + b"\x00" * 16, struct.pack(">I", 3) + os.urandom(64)):
            c = self.client()
            c.recv_exact(18)
            c.s.sendall(garbage)
            expect_closed(self, c)

    def test_option_data_longer_than_the_bound(self):
        # Somewhat too long: refused with ERR_INVALID, and the handshake goes on.
        c = self.client()
        c.greeting()
        c.send_option(h.OPT_INFO, b"\0" * 5000)
        self.assertEqual(c.option_reply()[1], h.REP_ERR_INVALID)
        self.assertEqual(c.go()[0], SIZE)
        c.close()
        # Far too long (64 MB announced): closed at once, nothing is waited for or buffered.
        for option in (h.OPT_GO, h.OPT_EXPORT_NAME):
            c = self.client()
            c.greeting()
            c.s.sendall(option_header(option, 64 << 20) + b"\0" * 100)
            expect_closed(self, c)

    def test_bad_option_contents(self):
        c = self.client()
        c.greeting()
        # An info request count that does not match, a name longer than the option, an
        # unknown name, LIST with data, options not offered.
        c.send_option(h.OPT_GO, struct.pack(">I", 0) + struct.pack(">H", 3))
        self.assertEqual(c.option_reply()[1], h.REP_ERR_INVALID)
        c.send_option(h.OPT_INFO, struct.pack(">I", 1000) + b"FERNWICK\0\0")
        self.assertEqual(c.option_reply()[1], h.REP_ERR_INVALID)
        self.assertEqual(c.go(b"fernwick")[3], h.REP_ERR_UNKNOWN)
        c.send_option(h.OPT_LIST, b"x")
        self.assertEqual(c.option_reply()[1], h.REP_ERR_INVALID)
        for option in (h.OPT_STARTTLS, h.OPT_STRUCTURED_REPLY, 9, 10, 0x7FFFFFFF):
            c.send_option(option)
            self.assertEqual(c.option_reply()[1], h.REP_ERR_UNSUP)
        # INFO answers and lets the handshake go on; LIST names the export; then GO.
        size, flags, items, rtype = c.go(b"FERNWICK", infos=(h.INFO_NAME, h.INFO_BLOCK_SIZE, 77, h.INFO_NAME),
                                         option=h.OPT_INFO)
        self.assertEqual((size, rtype, items[h.INFO_NAME]), (SIZE, h.REP_ACK, b"FERNWICK"))
        self.assertEqual(struct.unpack(">III", items[h.INFO_BLOCK_SIZE]), (1, 4096, 32 << 20))
        c.send_option(h.OPT_LIST)
        self.assertEqual(c.option_reply()[1:], (h.REP_SERVER, struct.pack(">I", 8) + b"FERNWICK"))
        self.assertEqual(c.option_reply()[1], h.REP_ACK)
        self.assertEqual(c.go()[0], SIZE)
        self.assertEqual(c.read(100, 10), (0, self.content[100:110]))
        c.disconnect()

    def test_abort_and_export_name(self):
        c = self.client()
        c.greeting()
        c.send_option(h.OPT_ABORT)
        self.assertEqual(c.option_reply()[1], h.REP_ACK)
        expect_closed(self, c)
        # EXPORT_NAME with an unknown name can only be answered by closing.
        c = self.client()
        c.greeting()
        c.send_option(h.OPT_EXPORT_NAME, b"NOPE")
        expect_closed(self, c)
        # An old-style client (no flags at all) gets the 124 zero bytes and can read; an
        # option it cannot be told is unsupported ends its connection.
        for name in (b"", b"FERNWICK"):
            c = self.client()
            c.greeting(client_flags=0)
            c.send_option(h.OPT_EXPORT_NAME, name)
            size, flags = struct.unpack(">QH", c.recv_exact(10))
            self.assertEqual((size, c.recv_exact(124)), (SIZE, b"\0" * 124))
            self.assertEqual(c.read(0, 4), (0, self.content[:4]))
            c.disconnect()
        c = self.client()
        c.greeting(client_flags=0)
        c.send_option(h.OPT_STRUCTURED_REPLY)
        expect_closed(self, c)

    def test_stalled_handshake_times_out(self):
        """A client that connects and says nothing cannot keep the drive from others."""
        stalled = self.client()
        stalled.recv_exact(18)
        t0 = time.monotonic()
        h.read_back(self.export, 0, 512)  # waits in the queue until the timeout (1 s)
        self.assertLess(time.monotonic() - t0, 20)
        expect_closed(self, stalled)

    # -- transmission -----------------------------------------------------------

    def test_disconnect_mid_request(self):
        # Half a header; a write with part of its payload (nothing of it may be written).
        for sent in (request(h.CMD_READ, 0, 512)[:13],
                     request(h.CMD_WRITE, 0, 8192) + b"\xaa" * 3000,
                     request(h.CMD_WRITE, 1000, 100)):
            c = self.client()
            c.connect()
            c.s.sendall(sent)
            c.close()
        self.assertEqual(self.file_bytes(self.image_path), self.content)

    def test_stalled_request_times_out(self):
        c = self.client()
        c.connect()
        c.s.sendall(request(h.CMD_WRITE, 0, 4096) + b"\xbb" * 100)
        expect_closed(self, c, within=20)
        self.assertEqual(self.file_bytes(self.image_path), self.content)

    def test_client_that_never_reads_replies(self):
        c = self.client()
        c.connect()
        c.s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        c.s.setblocking(False)
        try:
            for i in range(64):
                c.s.send(request(h.CMD_READ, 0, SIZE, handle=i))
        except BlockingIOError:
            pass
        time.sleep(2.5)  # the server gives up on the reply after its timeout (1 s)
        c.close()

    def test_requests_past_the_end(self):
        c = self.client()
        c.connect()
        for offset, length in ((SIZE, 1), (SIZE - 1, 2), (2**64 - 1, 1), (2**63, 512), (0, SIZE + 512)):
            self.assertEqual(c.read(offset, length)[0], h.EINVAL, (offset, length))
            self.assertEqual(c.reply(c.request(h.CMD_TRIM, offset, length))[0], h.EINVAL)
        self.assertEqual(c.read(SIZE, 0), (0, b""))  # an empty read at the end is fine
        # A write past the end is refused and its payload not read: the connection ends.
        c.s.sendall(request(h.CMD_WRITE, SIZE - 100, 200, handle=9))
        self.assertEqual(c.reply(9)[0], h.ENOSPC)
        expect_closed(self, c)

    def test_oversized_write_is_refused_unbuffered(self):
        for offset, length in ((0, 64 << 20), (0, 0xFFFFFFFF)):
            c = self.client()
            c.connect()
            c.s.sendall(request(h.CMD_WRITE, offset, length, handle=5) + b"\xcc" * 1000)
            self.assertEqual(c.reply(5)[0], h.EINVAL)  # answered without the 64 MB
            expect_closed(self, c)
        self.assertEqual(self.file_bytes(self.image_path), self.content)

    def test_bad_request_magic(self):
        c = self.client()
        c.connect()
        c.s.sendall(b"\x12\x34\x56\x78" + request(h.CMD_READ, 0, 512)[4:])
        expect_closed(self, c)

    def test_unknown_commands_and_flags(self):
        c = self.client()
        c.connect()
        for cmd in (h.CMD_WRITE_ZEROES, 5, 7, 99, 0xFFFF):
            self.assertEqual(c.reply(c.request(cmd, 0, 512))[0], h.EINVAL, cmd)
        # A write with an unknown flag is refused, its payload consumed, and the stream stays
        # in step; a read with one likewise.
        self.assertEqual(c.write(0, b"\xdd" * 512, flags=0x40), h.EINVAL)
        self.assertEqual(c.reply(c.request(h.CMD_READ, 0, 512, flags=4))[0], h.EINVAL)
        self.assertEqual(c.read(0, 8), (0, self.content[:8]))
        c.disconnect()

    def test_second_client_waits_for_the_first(self):
        first = self.client()
        first.connect()
        second = self.client()
        second.s.settimeout(0.3)
        with self.assertRaises(socket.timeout):
            second.recv_exact(1)  # no greeting while the drive is taken
        self.assertEqual(first.read(0, 16), (0, self.content[:16]))
        first.disconnect()
        second.s.settimeout(10)
        second.connect()
        self.assertEqual(second.read(512, 16), (0, self.content[512:528]))
        second.disconnect()

    def test_writes_land_and_read_back(self):
        """A sanity case that changes the disk and restores it through the protocol."""
        c = self.client()
        c.connect()
        patch = os.urandom(3000)
        self.assertEqual(c.write(777, patch), 0)
        self.assertEqual(c.read(777, 3000), (0, patch))
        self.assertEqual(c.write(777, self.content[777:3777]), 0)
        c.disconnect()


class Stopping(h.ExportTestCase):
    def test_stop_with_a_client_connected(self):
        """SIGTERM ends the export at once even while a client holds the drive (an unplug)."""
        with h.Export(self.work, size=1 << 20) as export:
            c = h.RawClient(export.sock)
            c.connect()
            c.s.sendall(request(h.CMD_WRITE, 0, 4096) + b"x" * 10)
            t0 = time.monotonic()
            export.stop()
            self.assertLess(time.monotonic() - t0, 10)
            self.assertFalse(os.path.exists(export.sock), "the socket file is removed")
            c.close()

    def test_reset_keeps_the_endpoints(self):
        """A board reset hands the listening sockets to the next run: the connected host is
        unplugged, one waiting in the queue is served by the new run, paths and port stay."""
        with h.Export(self.work, size=1 << 20, tcp=True) as export:
            connected = h.RawClient(export.sock)
            connected.connect()
            waiting = h.RawClient(export.sock)
            export.signal(signal.SIGHUP, "reset")
            expect_closed(self, connected)
            self.assertEqual(waiting.connect()[0], 1 << 20)
            self.assertEqual(waiting.write(0, b"after reset"), 0)
            waiting.disconnect()
            self.assertEqual(h.read_back(export, 0, 11), b"after reset")
            self.assertIn("export-size: %d" % (1 << 20), h.run(["nbdinfo", export.tcp_uri()]).stdout)
        self.assertFalse(os.path.exists(export.sock))

    def test_stale_socket_replaced_and_live_one_kept(self):
        stale = os.path.join(self.work, "drive.sock")
        s = socket.socket(socket.AF_UNIX)
        s.bind(stale)
        s.close()  # a socket file nobody listens on, as after a crash
        with h.Export(self.work, size=1 << 20) as export:
            h.read_back(export, 0, 16)
            other = os.path.join(self.work, "other")
            os.mkdir(other)
            with self.assertRaises(AssertionError):
                h.Export(other, size=1 << 20, sock=stale)  # the same path while it is served
            h.read_back(export, 0, 16)
        not_a_socket = os.path.join(self.work, "file.sock")
        with open(not_a_socket, "w") as f:
            f.write("keep me")
        p = h.run([h.EXPORT_PROGRAM, "--socket", not_a_socket, "--size", "4096"], check=False)
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("File exists", p.stderr)
        with open(not_a_socket) as f:
            self.assertEqual(f.read(), "keep me")


if __name__ == "__main__":
    h.main()
