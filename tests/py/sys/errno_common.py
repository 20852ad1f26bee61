# Error numbers and names that every system agrees on, and how OSError carries them.
import errno

for name in ("EPERM", "ENOENT", "EIO", "EBADF", "EAGAIN", "ENOMEM", "EACCES", "EEXIST",
             "ENODEV", "EISDIR", "EINVAL", "ENOSPC", "EROFS", "ECONNRESET", "ENOBUFS", "ECONNREFUSED"):
    n = getattr(errno, name)
    print(name, n, errno.errorcode[n] == name)
print(errno.errorcode[2], errno.errorcode[errno.EINVAL])
print(type(errno.errorcode) is dict, 9999 in errno.errorcode, errno.errorcode.get(9999))
try:
    errno.errorcode[9999]
except KeyError as e:
    print("KeyError", e)

e = OSError(errno.ENOENT, "gone")
print(e.errno, e.strerror, e.args)
e = OSError("text")
print(e.strerror, str(e))
print(str(OSError(9999)), str(OSError()))
