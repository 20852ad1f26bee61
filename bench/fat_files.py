# bench: drive
# Files on the drive: a program logging to files and reading them back, as a board's program
# does on its own FAT drive. Under korrin the working drive is a FAT image (make bench makes
# one for each run); under CPython the same program works in a scratch directory.
try:
    import storage

    _vfs = storage.getmount("/")

    def listdir():
        return [entry[0] for entry in _vfs.ilistdir("/")]

    def remove(name):
        _vfs.remove(name)
except ImportError:
    import os

    def listdir():
        return os.listdir(".")

    def remove(name):
        os.remove(name)


def write_logs(n_files, lines):
    total = 0
    for f in range(n_files):
        with open("log%02d.txt" % f, "w") as out:
            for i in range(lines):
                total += out.write("%d,%d,reading %d ok\n" % (f, i, (i * 37 + f) % 1000))
    return total


def read_logs(n_files):
    count = checksum = 0
    for f in range(n_files):
        with open("log%02d.txt" % f) as src:
            for line in src:
                a, b, rest = line.split(",", 2)
                count += 1
                checksum = (checksum * 31 + int(a) + int(b) + len(rest)) % 1000003
    return count, checksum


def binary_round(size):
    data = bytes(range(256)) * (size // 256)
    with open("blob.bin", "wb") as out:
        for i in range(0, len(data), 512):
            out.write(data[i:i + 512])
    back = bytearray()
    with open("blob.bin", "rb") as src:
        while True:
            chunk = src.read(1000)
            if not chunk:
                break
            back += chunk
    return back == data


def run():
    written = write_logs(12, 400)
    count, checksum = read_logs(12)
    ok = binary_round(64 * 1024)
    names = sorted(n for n in listdir() if n.startswith("log"))
    for n in names:
        remove(n)
    remove("blob.bin")
    left = [n for n in listdir() if n.startswith(("log", "blob"))]
    return written, count, checksum, ok, len(names), len(left)


for _ in range(20):
    r = run()
print(r)
assert r == (99761, 4800, 189439, True, 12, 0), r
