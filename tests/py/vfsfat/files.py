# Files on a FAT volume: modes, reading, writing, seeking, iteration and closing.
from storage import VfsFat
from _ramdisk import RAMDisk

disk = RAMDisk(400)
VfsFat.mkfs(disk)
vfs = VfsFat(disk)

with vfs.open('/t.txt', 'w') as f:
    print(type(f).__name__, f.write('line one\nline two\n'), f.write('é\n'))
f = vfs.open('t.txt')
print(repr(f.read(5)), f.tell(), repr(f.readline()), f.readlines())
f.close()
f.close()  # a second close is harmless
try:
    f.read()
except ValueError as e:
    print('ValueError', e)
with vfs.open('t.txt', 'rb') as f:
    print(type(f).__name__, f.read())
    print(f.seek(-3, 2), f.read(), f.seek(0), f.seek(4, 1), f.read(4))
    print(f.seek(1000), f.read(), f.tell())
    buf = bytearray(4)
    f.seek(0)
    print(f.readinto(buf), buf)
with vfs.open('t.txt') as f:
    print([line for line in f])

# Appending always writes at the end; + modes read and write.
with vfs.open('a.bin', 'ab') as f:
    f.write(b'123')
with vfs.open('a.bin', 'ab') as f:
    f.write(b'456')
    f.seek(0)
    f.write(b'789')
with vfs.open('a.bin', 'r+b') as f:
    print(f.read())
    f.seek(1)
    f.write(b'XY')
    f.seek(12)
    f.write(b'!')
with vfs.open('a.bin', 'rb') as f:
    print(f.read())
with vfs.open('new.txt', 'x') as f:
    f.write('exclusive')
try:
    vfs.open('new.txt', 'x')
except OSError as e:
    print('x on an existing file', e.errno)
with vfs.open('new.txt', 'w+') as f:
    print(repr(f.read()))
    f.write('again')
    f.seek(0)
    print(f.read())

for mode in ('rw', 'rbb', 'q', 'rbt', '', 'w++', 'ra'):
    try:
        vfs.open('t.txt', mode)
    except ValueError as e:
        print(repr(mode), e)
for path in ('missing.txt', 'no/dir/file', '/'):
    try:
        vfs.open(path)
    except OSError as e:
        print(repr(path), e.errno, e.args[1:])

# Many small writes and a big file.
with vfs.open('big.bin', 'wb') as f:
    for i in range(300):
        f.write(bytes([i % 256]) * 333)
with vfs.open('big.bin', 'rb') as f:
    data = f.read()
    print(len(data), data[333 * 7] == 7, sum(data))
    f.seek(333 * 299)
    print(f.read(2))
