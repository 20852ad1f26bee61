# hashlib argument errors. Only SHA-1 and SHA-256 exist here (CPython has many more), so
# other names raise ValueError "Unsupported hash algorithm"; hence the .exp file.
import hashlib

for name in ("md5", "SHA256", "sha-1", "", "sha512"):
    try:
        hashlib.new(name)
        print(name, "made")
    except ValueError as e:
        print(repr(name), e)

h = hashlib.new("sha1")
for bad in (lambda: hashlib.new(b"sha1"), lambda: hashlib.new(1), lambda: hashlib.new(),
            lambda: hashlib.new("sha1", 5), lambda: h.update(5), lambda: h.update(),
            lambda: h.digest(1)):
    try:
        bad()
        print("no error")
    except TypeError:
        print("TypeError")
try:
    h.digest_size = 1
except AttributeError as e:
    print("AttributeError", e)
print(h.digest_size, hashlib.__name__, type(h).__name__)
