# This system's error numbers (its C library's numbering for the network errors), its
# shorter texts, and OSError(n) carrying n as its errno.
import errno

print(errno.__name__)
print(len(errno.errorcode))
for n, name in errno.errorcode.items():
    print(n, name, getattr(errno, name) == n)
print(errno.errorcode[2], errno.errorcode.get(3), errno.errorcode.get(2.0))

# The texts after "[Errno n] ": a description for nine numbers, else the name, else the
# plain argument.
for n in (1, 2, 5, 13, 17, 19, 22, 28, 30, 11, 95, 119, 3, 9999, -1):
    e = OSError(n)
    print(n, str(e), e.errno, e.strerror)
print(OSError(2, "gone"))
print(OSError(11, "busy"))
print(OSError(3, "x"))
print(OSError(2, "a", "b"))
print(OSError("2"))
try:
    raise OSError(errno.EEXIST)
except OSError as e:
    print(e.errno == errno.EEXIST, e)
# Only OSError itself gets the numbered form.
print(TimeoutError(errno.ETIMEDOUT))

# The module is fixed.
# (errno.ENOENT folds to 2 when compiled, so the store goes through setattr.)
try:
    setattr(errno, "ENOENT", 5)
except AttributeError:
    print("store refused")
print(errno.ENOENT)
