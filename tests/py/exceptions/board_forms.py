# Forms in which this system deliberately differs from CPython (see board_forms.exp): the
# repr of an exception keeps the tuple's trailing comma, a single argument prints as plain
# text (also for KeyError), and OSError with a known error number prints its text.
print(repr(ValueError()))
print(repr(ValueError("x")))
print(repr(KeyError("k")))
print(repr(ValueError(1, 2)))
print(str(KeyError("k")))
print(str(OSError(2)))
print(str(OSError(11)))
print(str(OSError(2, "x")))
print(str(OSError(9999)))
print(str(OSError(3)))
print(str(TimeoutError(2)))
print(OSError(2).errno, OSError(2).strerror, OSError(11).strerror, OSError(3).strerror)
print(str(OSError(2, "text")), str(OSError(5, "io", "f")))
