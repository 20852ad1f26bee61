# Constructor arguments, str() and attributes that CPython shares.
print(ValueError().args, str(ValueError()))
print(ValueError("x").args, str(ValueError("x")))
print(ValueError(1, 2).args, str(ValueError(1, 2)))
print(Exception(1, "two", None).args)
print(str(RuntimeError("a", "b")))
print(StopIteration().value, StopIteration(5).value, StopIteration(5, 6).value)
e = OSError(2, "text")
print(e.errno, e.strerror, e.filename, e.filename2)
e = OSError(2, "text", "name.txt")
print(e.errno, e.strerror, e.filename, e.filename2)
e = OSError(13, "denied", "a", 0, "b")
print(e.errno, e.strerror, e.filename, e.filename2)
print(OSError().errno, OSError().strerror)
print(isinstance(TimeoutError(110, "timed out"), OSError), TimeoutError(110, "x").errno)
try:
    ValueError(x=1)
except TypeError:
    print("keywords refused")


class MyError(ValueError):
    pass


try:
    raise MyError("mine")
except ValueError as e:
    print(type(e).__name__, e.args, str(e))


class WithInit(Exception):
    def __init__(self, a, b):
        super().__init__(a + b)
        self.extra = a * b


try:
    raise WithInit(2, 3)
except Exception as e:
    print(e.args, e.extra, str(e))
