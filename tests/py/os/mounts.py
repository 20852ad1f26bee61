# os and storage over a mount tree like the board's: a FAT volume in memory at "/" for the
# internal drive and another at "/sd" for a card. The current directory and its folding,
# the root of the tree, mount points, cross-volume renames, write permission, settings.
import os
import storage
import sys

sys.path.append('../vfsfat')
from _ramdisk import RAMDisk


def volume(blocks):
    disk = RAMDisk(blocks)
    storage.VfsFat.mkfs(disk)
    return storage.VfsFat(disk)


def attempt(what, f, *args):
    try:
        r = f(*args)
        print(what, 'ok' if r is None else r)
    except Exception as e:
        print(what, type(e).__name__, getattr(e, 'errno', None) or e.args)


internal = volume(300)
storage.mount(internal, '/')
os.chdir('/')
print('start', os.getcwd())
for d in ('lib', 'a', 'a/b', 'sd'):
    os.mkdir(d)
with open('/a.txt', 'w') as f:
    f.write('hello')

# The current directory: relative changes, "..", and a failed change that leaves it alone.
for target in ('lib', '/lib/..', '/a/b/..', '/..', '/./a//b/', 'b/../../lib', '/', '/missing', 'a.txt'):
    attempt('chdir ' + target, os.chdir, target)
    print('  cwd', os.getcwd())
os.chdir('/a')
print(os.listdir(), os.listdir('/'), os.listdir('b/..'))

# The root of the tree.
attempt('stat /', os.stat, '/')
attempt('mkdir /', os.mkdir, '/')
attempt('rmdir /', os.rmdir, '/')
attempt('remove /', os.remove, '/')
attempt('rename / /x', os.rename, '/', '/x')
print(os.stat('/a.txt')[0], os.stat('/a.txt')[6], os.stat('/lib/')[0])

# A card at /sd hides the drive's /sd directory.
card = volume(200)
attempt('mount /nowhere', storage.mount, card, '/nowhere')
attempt('mount /a.txt', storage.mount, card, '/a.txt')
attempt('mount /sd', storage.mount, card, '/sd')
attempt('mount /sd again', storage.mount, volume(100), '/sd')
os.mkdir('/sd/x')
attempt('mount /sd/x', storage.mount, volume(100), '/sd/x')
attempt('mount object', storage.mount, 'not a volume', '/lib')
os.rmdir('/sd/x')
with open('/sd/card.txt', 'w') as f:
    f.write('on the card')
print(os.listdir('/sd'), os.listdir('/sd/'), storage.getmount('/sd') is card, storage.getmount('/sd/') is card)
attempt('mkdir /sd', os.mkdir, '/sd')
attempt('rename to card', os.rename, '/a.txt', '/sd/a.txt')
attempt('rename on card', os.rename, '/sd/card.txt', '/sd/c2.txt')
os.chdir('/sd')
attempt('relative rename on card', os.rename, 'c2.txt', 'card.txt')
print(os.getcwd(), os.listdir(), os.stat('card.txt')[6])
os.chdir('..')
print(os.getcwd(), sorted(os.listdir()))
print(os.statvfs('/')[0] > 0, os.statvfs('/sd')[2] < os.statvfs('/')[2], os.statvfs('/sd/card.txt') == os.statvfs('/sd'))
os.sync()

# Mount lookups and unmounting.
print(storage.getmount('/') is internal)
attempt('getmount /lib', storage.getmount, '/lib')
attempt('umount /lib', storage.umount, '/lib')
attempt('umount object twice', lambda: (storage.umount(card), storage.umount(card)))
print(os.listdir('/sd'))

# Write permission: remount switches between Python and the USB host.
attempt('remount /lib', storage.remount, '/lib', False)
attempt('remount /missing', storage.remount, '/missing')
storage.remount('/', readonly=True)
print('readonly', internal.readonly)
attempt('write read-only', lambda: open('/new.txt', 'w'))
attempt('mkdir read-only', os.mkdir, '/new')
attempt('remove read-only', os.remove, '/a.txt')
print(open('/a.txt').read())
storage.remount('/', readonly=True, disable_concurrent_write_protection=True)
print('both may write', internal.readonly)
storage.remount('/', False)
print('python writes', internal.readonly)

# Settings from /settings.toml on the drive.
with open('/settings.toml', 'w') as f:
    f.write('number = 0x10\nflag = true\ntext = "caf\\u00e9 \\"q\\""\nbad = "\\U00110000"\n'
            'long = "' + 'z' * 200 + '"\n[table]\nhidden = 1\n')
for key in ('number', 'flag', 'text', 'bad', 'hidden', 'absent'):
    print('getenv', key, repr(os.getenv(key)), repr(os.getenv(key, 5)))
print(len(os.getenv('long')))
attempt('getenv of a number', os.getenv, 5)
attempt('getenv with NUL', os.getenv, 'a\0b')

# Arguments and the rest of the module.
attempt('erase extended', lambda: storage.erase_filesystem(extended=True))
print(sorted(os.listdir('/')))
attempt('disable_usb_drive', storage.disable_usb_drive)
attempt('enable_usb_drive', storage.enable_usb_drive)
attempt('stat of bytes', os.stat, b'/')
attempt('listdir of an int', os.listdir, 5)
print(os.unlink is os.remove, os.sep, len(os.urandom(0)), len(os.urandom(33)), type(os.urandom(3)))
attempt('urandom -1', os.urandom, -1)
u = os.uname()
print(u.sysname == u[0], u.release, u.version.startswith(u.release + ' on '), u.machine.endswith(' with ' + u.sysname))
storage.umount('/')
