# The values of sys that describe this system, and its fixed attributes.
import sys

v = sys.version
head, sep, date = v.partition(" on ")
print(head.startswith("3.4.0; Fernwick "), sep)
ver = head[len("3.4.0; Fernwick "):]
print(len(ver.split(".")) >= 3, all(p.isdigit() for p in ver.split("-")[0].split(".")))
print(len(date), date[4], date[7], date.replace("-", "").isdigit())
print(sys.version_info, type(sys.version_info))

impl = sys.implementation
print(impl.name, impl.version, impl._machine, impl._kor)
print(impl._kor & 0xFF, impl._kor >> 8)
print(impl[0], len(impl), ver.startswith("%d.%d.%d" % impl.version[:3]))
print(sys.platform, sys.byteorder)

print(sys.maxsize, sys.maxsize == 2 ** 31 - 1, type(sys.maxsize))
print(sys.maxsize + 1, sys.maxsize * 2, -sys.maxsize, sys.maxsize // 2 + 1)
print(sys.maxsize - 1, hash(sys.maxsize) == hash(2 ** 31 - 1), {sys.maxsize: 1}[2147483647])
print(sys.maxsize > 1 << 30, sys.maxsize.bit_length(), str(sys.maxsize), repr(sys.maxsize))
n = sys.maxsize
n += 1
print(n, sys.maxsize)

print(sys.stdin, sys.stdout, sys.stderr)
print(type(sys.stdout))
# A stream used the wrong way round fails with EPERM.
for f in (lambda: sys.stdin.write("x"), lambda: sys.stdout.read(1), lambda: sys.stderr.readline()):
    try:
        f()
        print("no error")
    except OSError as e:
        print("OSError", e.errno)
sys.stdout.close()
print("close did nothing")
with sys.stdout as out:
    print(out is sys.stdout)
print("still open")

for name in ("argv", "version", "maxsize", "platform", "stdout", "modules", "new_name"):
    try:
        setattr(sys, name, 1)
        print(name, "stored")
    except AttributeError:
        print(name, "refused")
for name in ("argv", "exit"):
    try:
        delattr(sys, name)
        print(name, "deleted")
    except AttributeError:
        print(name, "not deleted")
print(len(sys.argv), callable(sys.exit))
