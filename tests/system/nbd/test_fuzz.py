"""A bounded fuzz run against the drive export: sessions built from valid handshakes and
requests, then cut short, bit-flipped, given extreme field values or padded with garbage.
The server must survive every one (a sanitizer build reports any memory fault at exit), and
a well-behaved client must get correct data between them.

FERNWICK_FUZZ_SEED and FERNWICK_FUZZ_SESSIONS change the seed (printed on failure) and the
number of sessions; the run also stops after FUZZ_SECONDS whatever the count."""
import os
import random
import select
import socket
import struct
import time

import nbd_harness as h

SIZE = 256 * 1024
FUZZ_SECONDS = 60
INTERESTING = [0, 1, 2, 511, 512, 513, 4095, 4096, 4097, SIZE - 1, SIZE, SIZE + 1, 1 << 20, 64 << 20,
               0x7FFFFFFF, 0x80000000, 0xFFFFFFFF]
INTERESTING64 = INTERESTING + [1 << 32, 1 << 63, (1 << 64) - 1, (1 << 64) - 512]


class SessionBuilder:
    """Makes one session's bytes as a list of fields (value, struct format), so that a
    mutation can target a field as well as raw bytes."""

    def __init__(self, rng):
        self.rng = rng
        self.fields = []

    def add(self, fmt, value):
        self.fields.append([fmt, value])

    def add_bytes(self, data):
        self.fields.append(["raw", data])

    def option(self, option, data):
        self.add(">Q", h.IHAVEOPT)
        self.add(">I", option)
        self.add(">I", len(data))
        self.add_bytes(data)

    def go_data(self):
        rng = self.rng
        name = rng.choice([b"", b"FERNWICK", b"fernwick", b"X" * rng.randrange(0, 300)])
        infos = [rng.randrange(0, 6) for _ in range(rng.randrange(0, 5))]
        return struct.pack(">I", len(name)) + name + struct.pack(">H", len(infos)) + b"".join(
            struct.pack(">H", i) for i in infos)

    def request(self):
        rng = self.rng
        cmd = rng.choice([h.CMD_READ] * 4 + [h.CMD_WRITE] * 4 + [h.CMD_FLUSH, h.CMD_TRIM, h.CMD_WRITE_ZEROES, 9])
        length = rng.choice([rng.randrange(0, 4096), rng.randrange(0, 65536), 512])
        offset = rng.choice([rng.randrange(0, SIZE), rng.randrange(0, SIZE // 512) * 512])
        self.add(">I", h.REQUEST_MAGIC)
        self.add(">H", rng.choice([0, 0, 0, 1, rng.randrange(0, 65536)]))
        self.add(">H", cmd)
        self.add(">Q", rng.getrandbits(64))
        self.add(">Q", offset)
        self.add(">I", length)
        if cmd == h.CMD_WRITE:
            self.add_bytes(rng.randbytes(length))

    def build(self):
        rng = self.rng
        self.add(">I", rng.choice([3, 3, 3, 1, 0, 2]))
        for _ in range(rng.randrange(0, 4)):
            choice = rng.randrange(5)
            if choice == 0:
                self.option(h.OPT_LIST, b"")
            elif choice == 1:
                self.option(h.OPT_INFO, self.go_data())
            elif choice == 2:
                self.option(rng.choice([h.OPT_STARTTLS, h.OPT_STRUCTURED_REPLY, 9, 10, rng.getrandbits(32)]),
                            rng.randbytes(rng.randrange(0, 64)))
            else:
                self.option(h.OPT_INFO, self.go_data())
        if rng.random() < 0.2:
            self.option(h.OPT_EXPORT_NAME, rng.choice([b"", b"FERNWICK", b"nope"]))
        else:
            self.option(h.OPT_GO, self.go_data())
        for _ in range(rng.randrange(0, 8)):
            self.request()
        if rng.random() < 0.5:
            self.add(">I", h.REQUEST_MAGIC)
            self.add_bytes(struct.pack(">HHQQI", 0, h.CMD_DISC, 0, 0, 0))

    def mutate(self):
        rng = self.rng
        for _ in range(rng.randrange(1, 4)):
            field = rng.choice(self.fields)
            kind = rng.randrange(4)
            if kind == 0 and field[0] != "raw":
                field[1] = rng.choice(INTERESTING64 if field[0] == ">Q" else INTERESTING)
            elif kind == 1 and field[0] != "raw":
                bits = struct.calcsize(field[0]) * 8
                field[1] ^= 1 << rng.randrange(bits)
            elif kind == 2:
                field[0], field[1] = "raw", rng.randbytes(rng.randrange(1, 40))
            else:
                self.fields.insert(rng.randrange(len(self.fields) + 1), ["raw", rng.randbytes(rng.randrange(1, 20))])

    def data(self):
        out = b""
        for fmt, value in self.fields:
            if fmt == "raw":
                out += value
            else:
                out += struct.pack(fmt, value & ((1 << (struct.calcsize(fmt) * 8)) - 1))
        return out


def play(sock_path, data, rng):
    """Sends `data` (possibly cut short) while reading whatever comes back, then closes."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(5)
    s.connect(sock_path)
    s.setblocking(False)
    if rng.random() < 0.3:
        data = data[:rng.randrange(len(data) + 1)]
    deadline = time.monotonic() + 5
    try:
        while time.monotonic() < deadline:
            want_write = [s] if data else []
            readable, writable, _ = select.select([s], want_write, [], 0.03 if not data else 1)
            if readable:
                try:
                    if s.recv(65536) == b"":
                        break
                except ConnectionResetError:
                    break
            if writable:
                try:
                    data = data[s.send(data[:65536]):]
                except (BrokenPipeError, ConnectionResetError):
                    break
            if not readable and not writable and not data:
                break  # the server waits for more than we are sending: hang up
    finally:
        s.close()


class Fuzz(h.ExportTestCase):
    def test_random_sessions(self):
        seed = int(os.environ.get("FERNWICK_FUZZ_SEED", "20240611"))
        sessions = int(os.environ.get("FERNWICK_FUZZ_SESSIONS", "300"))
        rng = random.Random(seed)
        scratch = SIZE - 4096  # where the checks between sessions write and read back
        with h.Export(self.work, "--io-timeout-ms", "1000", size=SIZE) as export:
            t_end = time.monotonic() + FUZZ_SECONDS
            for i in range(sessions):
                if time.monotonic() > t_end:
                    break
                b = SessionBuilder(rng)
                b.build()
                if rng.random() < 0.85:
                    b.mutate()
                play(export.sock, b.data(), rng)
                self.assertTrue(export.alive(), "seed %d session %d:\n%s" % (seed, i, export.stderr()))
                if i % 25 == 24:
                    c = h.RawClient(export.sock)
                    c.connect()
                    pattern = rng.randbytes(1500)
                    self.assertEqual(c.write(scratch + 7, pattern), 0, "seed %d session %d" % (seed, i))
                    self.assertEqual(c.read(scratch + 7, 1500), (0, pattern), "seed %d session %d" % (seed, i))
                    c.disconnect()
            # The mutations must leave enough sessions reaching transmission to test it.
            log = export.stderr()
            print("%d sessions, %d reached transmission, %d refused writes, %d timeouts" % (
                i + 1, log.count("client connected"), log.count("refused"), log.count("timed out")))
            self.assertGreater(log.count("client connected"), (i + 1) // 5)


if __name__ == "__main__":
    h.main()
