# os path operations against CPython on a real directory: the same pseudo-random sequence of
# mkdir, rmdir, remove, rename, writes, stat, listdir and chdir (relative, absolute, with ".",
# ".." and empty parts) runs here on a FAT volume in memory mounted at /tmp, and under CPython in a
# temporary directory; every outcome is printed.
#
# FAT reports some errors with other numbers than Linux (a path through a file: 2, not 20; a
# directory that is not empty: 13, not 39; a directory opened as a file: 13 for writing and
# 2 for reading, not 21), and renaming a directory onto an existing name is
# not tried (FAT replaces a file there, Linux refuses). ".." folds away the part before it
# without looking at the disk, so it only follows directories known to exist. The current
# directory is printed without a final "/".
import os

try:
    import storage
    import sys
    sys.path.append('../vfsfat')
    from _ramdisk import RAMDisk
    disk = RAMDisk(600)
    storage.VfsFat.mkfs(disk)
    storage.mount(storage.VfsFat(disk), '/tmp')
    root = '/tmp'
    cleanup = None
except ImportError:
    import shutil
    import tempfile
    root = os.path.realpath(tempfile.mkdtemp())
    cleanup = lambda: shutil.rmtree(root)

os.chdir(root)
seed = 12345


def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    return (seed >> 8) % n


NAMES = ['a', 'b', 'c', 'd', 'a/x', 'a/y', 'b/x', 'a/x/q', 'c/z', 'nope/w']
ERRNO = {20: 2, 39: 13}
OPEN_DIR_ERRNO = {'write': 13, 'read': 2}  # Linux: 21


def pick():
    name = NAMES[rand(len(NAMES))]
    form = rand(6)
    if form == 0:
        return root + '/' + name
    if form == 1:
        return './' + name
    if form == 2:
        return root + '//' + name
    return name


def is_dir(p):
    try:
        return os.stat(p)[0] & 0x4000 != 0
    except OSError:
        return False


def exists(p):
    try:
        os.stat(p)
        return True
    except OSError:
        return False


def where():
    cwd = os.getcwd().rstrip('/')
    return cwd[len(root):] or '/'


def parts(p):
    # The path's components below the root, folded as text.
    if p.startswith(root):
        p = p[len(root):]
    else:
        p = where() + '/' + p
    out = []
    for c in p.split('/'):
        if c == '..':
            out = out[:-1]
        elif c not in ('', '.'):
            out.append(c)
    return out


def holds_cwd(p):
    # Linux lets a program remove or move its own current directory; FAT does not.
    cwd, target = parts('.'), parts(p)
    return cwd[:len(target)] == target


def write(p, n):
    with open(p, 'w') as f:
        f.write('x' * n)


def read(p):
    with open(p) as f:
        return len(f.read())


def stat(p):
    st = os.stat(p)
    return ('dir' if st[0] & 0x4000 else 'file', 0 if st[0] & 0x4000 else st[6])


def run(op, *args):
    try:
        result = op(*args)
    except OSError as e:
        n = e.errno
        if n == 21 and op in (write, read):
            n = OPEN_DIR_ERRNO[op.__name__]
        result = 'errno %d' % ERRNO.get(n, n)
    return result


for step in range(400):
    kind = rand(12)
    p = pick()
    if kind in (0, 11):
        out = ('mkdir', p, run(os.mkdir, p))
    elif kind == 1:
        if holds_cwd(p):
            continue
        out = ('rmdir', p, run(os.rmdir, p))
    elif kind == 2:
        out = ('remove', p, run(os.remove, p))
    elif kind == 3:
        q = pick()
        if (is_dir(p) and exists(q)) or holds_cwd(p):
            continue
        out = ('rename', p, q, run(os.rename, p, q))
    elif kind in (4, 5):
        out = ('write', p, run(write, p, rand(700)))
    elif kind == 6:
        out = ('read', p, run(read, p))
    elif kind == 7:
        out = ('stat', p, run(stat, p))
    elif kind == 8:
        listing = run(os.listdir, p if rand(3) else '.')
        out = ('listdir', p, sorted(listing) if isinstance(listing, list) else listing)
    else:
        target = ['..', root, 'a', 'b', 'a/x', 'nope', '../b', root + '/./b/'][rand(8)]
        if where() == '/' and target.startswith('..'):
            target = '.' + target[2:]  # never above the test's root
        out = ('chdir', target, run(os.chdir, target), where())
    print(step, *[str(o).replace(root, '~') for o in out])

os.chdir(root)
print(sorted(os.listdir()))
if cleanup:
    cleanup()
