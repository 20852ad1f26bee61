# Full volumes and directories, open-file limits, write protection and failing devices map
# to the OSError numbers of the board.
import gc
from storage import VfsFat
from _ramdisk import RAMDisk, ReadOnlyDisk

disk = RAMDisk(120)
VfsFat.mkfs(disk)
vfs = VfsFat(disk)

# The root of a small FAT12 volume holds 64 entries.
n = 0
try:
    while True:
        with vfs.open('f%d' % n, 'w'):
            pass
        n += 1
except OSError as e:
    print('root full after', n, 'files: errno', e.errno)
for i in range(n):
    vfs.remove('f%d' % i)

# A full volume: the write that does not fit raises ENOSPC, and the volume stays usable.
f = vfs.open('fill', 'wb')
written = 0
try:
    while True:
        f.write(b'x' * 1000)
        written += 1000
except OSError as e:
    print('volume full: errno', e.errno, written > 40000)
f.close()
try:
    vfs.mkdir('more')
except OSError as e:
    print('mkdir on a full volume: errno', e.errno)
vfs.remove('fill')
vfs.mkdir('more')
print(vfs.statvfs('/')[3] > 100)

# Open files: one writer or many readers; unreachable files are collected to make room.
w = vfs.open('shared', 'w')
try:
    vfs.open('shared', 'r')
except OSError as e:
    print('open while being written: errno', e.errno)
w.close()
for i in range(40):
    vfs.open('shared')  # dropped at once: collection closes them when slots run out
print('dropped files are closed')
for i in range(17):
    with vfs.open('r%d' % i, 'w'):
        pass
readers = [vfs.open('r%d' % i) for i in range(16)]
readers.append(vfs.open('r0'))  # a second reader of one file takes no new slot
try:
    vfs.open('r16')
except OSError as e:
    print('too many open files: errno', e.errno)
for r in readers:
    r.close()

# Write protection: mounted read-only, the USB host holds the drive.
import storage
storage.mount(vfs, '/tmp', readonly=True)
print(vfs.readonly)
for call in (lambda: vfs.open('p', 'w'), lambda: vfs.mkdir('p'), lambda: vfs.remove('shared'),
             lambda: vfs.rename('shared', 'p'), lambda: vfs.open('shared', 'a')):
    try:
        call()
    except OSError as e:
        print('read-only: errno', e.errno)
print(vfs.open('shared').read() == '')
try:
    vfs.label = 'X'
except OSError as e:
    print('label', e.errno)
storage.umount(vfs)
vfs.mount(False, False)
print(vfs.readonly)

# A device that cannot be written, one that reports failure, one that raises.
ro = ReadOnlyDisk(100)
rv = VfsFat(ro)
try:
    VfsFat.mkfs(ro)
except OSError as e:
    print('mkfs on a read-only device: errno', e.errno)
disk.fail = 'false'
try:
    vfs.open('shared').read()
    print(list(vfs.ilistdir()))
    vfs.open('other', 'w')
except OSError as e:
    print('device reports failure: errno', e.errno)
disk.fail = 'raise'
try:
    vfs.stat('never.txt')
except KeyError as e:
    print('device exception passes through:', e)
disk.fail = None
print(sorted(e[0] for e in vfs.ilistdir()))
