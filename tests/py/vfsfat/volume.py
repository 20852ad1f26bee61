# The VfsFat volume: listing, directories, renames, stat, labels, utime and error numbers.
from storage import VfsFat
from _ramdisk import RAMDisk, OldDisk

disk = RAMDisk(300)
VfsFat.mkfs(disk)
vfs = VfsFat(disk)
print(vfs.readonly, repr(vfs.label), vfs.statvfs('/')[0], vfs.statvfs('/')[9])
vfs.mkdir('lib')
vfs.mkdir('/lib/pkg')
for name in ('a.txt', 'Long File Name.py', 'lib/pkg/m.py'):
    with vfs.open(name, 'w') as f:
        f.write(name)
print(sorted(vfs.ilistdir()))
print(list(vfs.ilistdir('lib')), list(vfs.ilistdir(b'/lib/pkg')))
print(vfs.stat('a.txt')[:7], vfs.stat('lib')[0], vfs.stat('/')[7:], vfs.stat('')[0])

vfs.rename('a.txt', 'b.txt')
with vfs.open('c.txt', 'w') as f:
    f.write('c')
vfs.rename('c.txt', 'b.txt')  # replaces b.txt
with vfs.open('b.txt') as f:
    print(f.read())
for call, args in ((vfs.rename, ('b.txt', 'lib')), (vfs.rmdir, ('b.txt',)), (vfs.remove, ('lib',)),
                   (vfs.mkdir, ('lib',)), (vfs.rmdir, ('lib',)), (vfs.remove, ('nothing',)),
                   (vfs.mkdir, ('bad:name',)), (vfs.chdir, ('b.txt',)), (vfs.rename, ('lib', 'lib/pkg/x'))):
    try:
        call(*args)
        print('no error', args)
    except OSError as e:
        print(args, e.errno)

vfs.chdir('lib/pkg')
print(vfs.getcwd(), list(vfs.ilistdir()))
with vfs.open('../here.txt', 'w') as f:
    f.write('relative')
vfs.chdir('/')
print(vfs.getcwd(), [e[0] for e in vfs.ilistdir('lib')])

vfs.utime('b.txt', (0, 1234567890))
print(vfs.stat('b.txt')[8])
for bad in ((1,), [1, 2], (1, 'x'), 5):
    try:
        vfs.utime('b.txt', bad)
    except TypeError as e:
        print('TypeError', e.args)
vfs.label = 'Fernwick'
print(vfs.label)

# The older protocol without ioctl.
old = OldDisk(200)
VfsFat.mkfs(old)
ov = VfsFat(old)
with ov.open('f', 'w') as f:
    f.write('old protocol')
print(list(ov.ilistdir()), old.synced > 0)

# A blank device gives a volume without a file system until mount(..., mkfs=True).
blank = RAMDisk(100)
bv = VfsFat(blank)
try:
    bv.mount(False, False)
except OSError as e:
    print('no file system', e.errno)
bv.mount(False, True)
print(list(bv.ilistdir()))
try:
    VfsFat()
except TypeError:
    print('VfsFat needs a device')
try:
    VfsFat(object())
except AttributeError:
    print('a device needs readblocks')
