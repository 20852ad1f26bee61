#!/usr/bin/env python3
"""korrin with files: precompiled modules beside source ones, `korrin FILE.kor`, and FAT
images through `korrin --drive`, checked against mkfs.fat, mtools and fsck.fat.

Each case runs korrin in a fresh process in a temporary directory. Prints a line per
failure, then "N passed, N failed"; exits non-zero on any failure.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

TIMEOUT = 120
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_LOWER_CASE="0")


def run(cmd, cwd=None, env=None):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, cwd=cwd, env=env)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


class Checker:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, label, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL %s%s" % (label, ("\n  " + detail.replace("\n", "\n  ")) if detail else ""))

    def expect_run(self, label, cmd, want_out, want_status=0, cwd=None, want_err=None):
        rc, out, err = run(cmd, cwd=cwd)
        ok = rc == want_status and (want_out is None or out == want_out) and (want_err is None or want_err in err)
        self.check(label, ok, "status %s\nstdout:\n%s\nstderr:\n%s" % (rc, out, err))
        return out


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def precompiled_modules(c, korrin, kor_cross, d):
    """.kor modules are imported like source ones; a source file wins over a .kor file."""
    write(d + "/kmod.py", "print('kmod runs', __name__)\ndef gen():\n    yield 1\n    yield 2\nVALUE = 42\n")
    write(d + "/both.py", "WHO = 'source'\n")
    write(d + "/both_kor.py", "WHO = 'precompiled'\n")
    write(d + "/kpkg/__init__.py", "print('package init from', __file__.rsplit('.', 1)[1])\nfrom . import inner\n")
    write(d + "/kpkg/inner.py", "X = 'inner'\n")
    write(d + "/prog.py", "import sys\nprint('prog', sys.argv[1:])\nimport kmod\nprint(kmod.VALUE)\n")
    for src, out in (("kmod.py", "kmod.kor"), ("both_kor.py", "both.kor"), ("kpkg/__init__.py", "kpkg/__init__.kor"),
                     ("kpkg/inner.py", "kpkg/inner.kor"), ("prog.py", "prog.kor")):
        rc, o, e = run([kor_cross, d + "/" + src, "-o", d + "/" + out])
        c.check("kor-cross " + src, rc == 0, e)
    for f in ("kmod.py", "both_kor.py", "kpkg/__init__.py", "kpkg/inner.py"):
        os.remove(d + "/" + f)
    write(d + "/main.py", "\n".join([
        "import kmod, both, kpkg",
        "print(kmod.VALUE, list(kmod.gen()), type(kmod.gen()).__name__)",
        "print(kmod.__file__, both.WHO, kpkg.inner.X)",
        "import sys",
        "print(sorted(k for k in sys.modules if k.startswith('k')))",
    ]) + "\n")
    c.expect_run("import .kor beside .py", [korrin, "main.py"],
                 "kmod runs kmod\npackage init from kor\n42 [1, 2] generator\nkmod.kor source inner\n"
                 "['kmod', 'kpkg', 'kpkg.inner']\n", cwd=d)
    c.expect_run("korrin FILE.kor", [korrin, "prog.kor", "a", "b"], "prog ['a', 'b']\nkmod runs kmod\n42\n", cwd=d)
    with open(d + "/foreign.kor", "wb") as f:
        f.write(b"K\x06\x00\x1f\x00\x00")
    with open(d + "/wrongver.kor", "wb") as f:
        f.write(b"F\x05\x00\x1f\x00\x00")
    c.expect_run("a foreign .kor file", [korrin, "-c", "import foreign"], None, 1, cwd=d,
                 want_err="ValueError: Korrin .kor file; use Fernwick kor-cross")
    c.expect_run("an incompatible .kor file", [korrin, "wrongver.kor"], None, 1, cwd=d,
                 want_err="ValueError: incompatible .kor file")
    with open(d + "/truncated.kor", "wb") as f:
        f.write(open(d + "/prog.kor", "rb").read()[:-3])
    rc, out, err = run([korrin, "truncated.kor"], cwd=d)
    c.check("a truncated .kor file", rc == 1 and "ValueError" in err, err)


def pattern(n, seed):
    rnd = random.Random(seed)
    return bytes(rnd.getrandbits(8) for _ in range(n))


# The files of the sample drive: path -> bytes.
def sample_tree(big):
    t = {
        "empty": b"",
        "one": b"1",
        "s511.bin": pattern(511, 1),
        "S512.BIN": pattern(512, 2),
        "s513.bin": pattern(513, 3),
        "A Long File Name.txt": b"long name\n",
        "lib/drvmod.py": b"print('drvmod from', __file__)\nX = 5\n",
        "lib/deep/er/file.dat": pattern(3000, 4),
        "big.bin": pattern(big, 5),
    }
    return t


LIST_SCRIPT = r"""
import storage
vfs = storage.getmount('/')
def walk(d):
    for name, kind, _, size in vfs.ilistdir(d):
        p = d + '/' + name if d != '/' else '/' + name
        if kind == 0x4000:
            walk(p)
        else:
            n = total = 0
            with open(p, 'rb') as f:
                while True:
                    data = f.read(32768)
                    if not data:
                        break
                    n += len(data)
                    total += sum(data)
            print(p, size, n, total)
walk('/')
"""


def fill_image(img, src, tree):
    for path, data in tree.items():
        full = os.path.join(src, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    return run(["mcopy", "-s", "-i", img] + [os.path.join(src, n) for n in sorted(os.listdir(src))] + ["::/"],
               env=MTOOLS_ENV)


def drive_images(c, korrin, d):
    """Images made by mkfs.fat and filled by mtools read back the same through korrin."""
    cases = [(12, 1440, 1, 200000), (16, 16384, 4, 3000000), (32, 40960, 1, 4000000)]
    for fat, kb, spc, big in cases:
        label = "FAT%d %d KiB" % (fat, kb)
        img = os.path.join(d, "fat%d.img" % fat)
        src = os.path.join(d, "src%d" % fat)
        rc, o, e = run(["/usr/sbin/mkfs.fat", "-C", "-F", str(fat), "-s", str(spc), img, str(kb)])
        c.check(label + " mkfs.fat", rc == 0, e)
        tree = sample_tree(big)
        rc, o, e = fill_image(img, src, tree)
        c.check(label + " mcopy", rc == 0, e)
        want = "".join("/%s %d %d %d\n" % (p, len(v), len(v), sum(v)) for p, v in tree.items())
        rc, out, err = run([korrin, "--drive", img, "-c", LIST_SCRIPT])
        c.check(label + " read back", rc == 0 and sorted(out.splitlines()) == sorted(want.splitlines()),
                "status %d\n%s\n%s" % (rc, out[:2000], err[-2000:]))

    # A program on the host working on the drive: imports from /lib, writes files.
    img = os.path.join(d, "fat16.img")
    prog = os.path.join(d, "prog_on_drive.py")
    write(prog, "\n".join([
        "import sys",
        "print(sys.path)",
        "import drvmod",
        "print(drvmod.X)",
        "with open('/written.txt', 'w') as f:",
        "    f.write('written by korrin\\n' * 100)",
        "with open('one') as f:",
        "    print(f.read())",
        "import storage",
        "vfs = storage.getmount('/')",
        "vfs.mkdir('/newdir')",
        "vfs.rename('/s513.bin', '/newdir/moved.bin')",
        "vfs.remove('/empty')",
    ]) + "\n")
    c.expect_run("a program using the drive", [korrin, "--drive", img, prog],
                 "['', '/', '/lib']\ndrvmod from /lib/drvmod.py\n5\n1\n")
    rc, out, err = run(["mtype", "-i", img, "::/written.txt"], env=MTOOLS_ENV)
    c.check("mtools reads what korrin wrote", rc == 0 and out == "written by korrin\n" * 100, err)
    rc, out, err = run(["mdir", "-/", "-b", "-i", img, "::"], env=MTOOLS_ENV)
    c.check("mtools lists the changes", "::/newdir/moved.bin" in out and "::/empty" not in out, out + err)
    rc, out, err = run(["/usr/sbin/fsck.fat", "-n", img])
    c.check("fsck.fat after korrin wrote", rc == 0, out + err)

    # A whole disk: a partition table with the volume in partition 1.
    part = os.path.join(d, "part.img")
    disk = os.path.join(d, "disk.img")
    run(["/usr/sbin/mkfs.fat", "-C", "-F", "16", "-s", "1", part, "8192"])
    run(["mcopy", "-i", part, prog, "::/hello.py"], env=MTOOLS_ENV)
    with open(part, "rb") as f:
        vol = f.read()
    mbr = bytearray(512)
    mbr[446:462] = struct.pack("<B3sB3sII", 0, b"\xfe\xff\xff", 6, b"\xfe\xff\xff", 2048, len(vol) // 512)
    mbr[510:512] = b"\x55\xaa"
    with open(disk, "wb") as f:
        f.write(bytes(mbr) + bytes(512 * 2047) + vol)
    c.expect_run("a partitioned disk", [korrin, "--drive", disk, "-c",
                                        "print(open('hello.py').readline().strip())"], "import sys\n")

    # Bad drives.
    c.expect_run("a missing image", [korrin, "--drive", d + "/nothing.img", "-c", "pass"], "", 2,
                 want_err="can't open the drive image")
    blank = os.path.join(d, "blank.img")
    with open(blank, "wb") as f:
        f.write(bytes(512 * 100))
    c.expect_run("an image without a file system", [korrin, "--drive", blank, "-c", "pass"], "", 2,
                 want_err="no FAT file system")
    ro = os.path.join(d, "ro.img")
    shutil.copy(img, ro)
    os.chmod(ro, 0o444)
    if os.geteuid() != 0:  # root opens read-only files for writing anyway
        c.expect_run("a read-only image", [korrin, "--drive", ro, "-c",
                                           "try:\n open('x', 'w')\nexcept OSError as e:\n print(e.errno)"], "30\n")


def made_by_korrin(c, korrin, d):
    """A volume made by VfsFat.mkfs over a Python block device on a host file passes
    fsck.fat and copies out identically with mtools."""
    img = os.path.join(d, "made.img")
    with open(img, "wb") as f:
        f.truncate(512 * 6000)
    script = "\n".join([
        "import storage",
        "class FileDisk:",
        "    def __init__(self, path):",
        "        self.f = open(path, 'r+b')",
        "    def readblocks(self, n, buf):",
        "        self.f.seek(n * 512)",
        "        self.f.readinto(buf)",
        "    def writeblocks(self, n, buf):",
        "        self.f.seek(n * 512)",
        "        self.f.write(buf)",
        "    def ioctl(self, op, arg):",
        "        if op == 4:",
        "            return 6000",
        "disk = FileDisk(%r)" % img,
        "storage.VfsFat.mkfs(disk)",
        "vfs = storage.VfsFat(disk)",
        "vfs.label = 'KORRIN'",
        "vfs.mkdir('dir')",
        "for i in range(30):",
        "    with vfs.open('dir/file number %d.txt' % i, 'w') as f:",
        "        f.write(str(i) * (i * 37))",
        "with vfs.open('bin', 'wb') as f:",
        "    f.write(bytes(range(256)) * 4000)",
        "vfs.remove('dir/file number 3.txt')",
        "print('done')",
    ]) + "\n"
    c.expect_run("VfsFat.mkfs on a host file", [korrin, "-c", script], "done\n")
    rc, out, err = run(["/usr/sbin/fsck.fat", "-n", img])
    c.check("fsck.fat on korrin's volume", rc == 0, out + err)
    out_dir = os.path.join(d, "copied")
    rc, out, err = run(["mcopy", "-s", "-i", img, "::/", out_dir], env=MTOOLS_ENV)
    c.check("mcopy from korrin's volume", rc == 0, err)
    ok = True
    for i in range(30):
        p = os.path.join(out_dir, "dir", "file number %d.txt" % i)
        if i == 3:
            ok = ok and not os.path.exists(p)
        else:
            ok = ok and open(p).read() == str(i) * (i * 37)
    ok = ok and open(os.path.join(out_dir, "bin"), "rb").read() == bytes(range(256)) * 4000
    c.check("copied files are the same", ok)
    rc, out, err = run(["mlabel", "-s", "-i", img, "::"], env=MTOOLS_ENV)
    c.check("the label", "KORRIN" in out, out + err)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korrin", required=True)
    ap.add_argument("--kor-cross", required=True)
    args = ap.parse_args()
    korrin = os.path.abspath(args.korrin)
    kor_cross = os.path.abspath(args.kor_cross)
    c = Checker()
    with tempfile.TemporaryDirectory() as d:
        for sub in ("kor", "drive", "made"):
            os.makedirs(os.path.join(d, sub))
        precompiled_modules(c, korrin, kor_cross, os.path.join(d, "kor"))
        if shutil.which("mcopy") and os.path.exists("/usr/sbin/mkfs.fat"):
            drive_images(c, korrin, os.path.join(d, "drive"))
            made_by_korrin(c, korrin, os.path.join(d, "made"))
        else:
            print("FAIL dosfstools and mtools are needed (tools/install-deps.sh installs them)")
            c.failed += 1
    print("%d passed, %d failed" % (c.passed, c.failed))
    sys.exit(1 if c.failed else 0)


if __name__ == "__main__":
    main()
