# open() on the host's files, compared with CPython.
NAME = '/tmp/korrin_host_open_test.txt'
with open(NAME, 'w') as f:
    print(f.write('alpha\nbeta\n'), f.write('gamma'))
with open(NAME) as f:
    print(f.read())
with open(NAME, 'r') as f:
    print(f.readline(), end='')
    print(f.readlines())
with open(NAME, 'rb') as f:
    print(f.read(3), f.tell(), f.seek(-2, 2), f.read(), f.seek(0), f.read(1))
with open(NAME, 'a') as f:
    f.write('\ndelta')
with open(NAME, 'rb') as f:
    print(f.read())
with open(NAME, 'r+') as f:
    f.write('ALPHA')
    f.seek(0)
    print(f.read(8))
with open(file=NAME, mode='rb', buffering=0) as f:
    print(len(f.read()))
for line in open(NAME):
    print(repr(line))
f = open(NAME)
f.close()
try:
    f.read()
except ValueError:
    print('read after close: ValueError')
for mode in ('rw', 'rbb', 'z', 'rbt'):
    try:
        open(NAME, mode)
    except ValueError:
        print(mode, 'ValueError')
try:
    open('/tmp/no/such/dir/file')
except OSError as e:
    print('missing', e.errno)
try:
    open(NAME, 'x')
except OSError as e:
    print('exists', e.errno)
try:
    open(42.5)
except TypeError:
    print('a path must be a string')
