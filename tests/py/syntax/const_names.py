# Names declared with const() are replaced by their values at parse time.
from korrin import const

X = const(3)
Y = const(X * 2)
_PRIVATE = const(10)
T = const((1, 2))
print(X, Y, _PRIVATE + 1, T)
print('_PRIVATE' in globals(), 'X' in globals())

try:
    exec("Z = const(a)")
except SyntaxError as e:
    print("SyntaxError", e)
print(const(5))

import errno
print(errno.ENOENT)
