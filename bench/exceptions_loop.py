# Exceptions in a loop: raising and catching built-in and user exceptions, finally blocks,
# context managers, exceptions from failed conversions and lookups, and re-raising.
class ProtocolError(Exception):
    def __init__(self, code):
        super().__init__("bad frame")
        self.code = code


class Guard:
    def __init__(self):
        self.entered = 0
        self.exited = 0

    def __enter__(self):
        self.entered += 1
        return self

    def __exit__(self, kind, value, tb):
        self.exited += 1
        return kind is KeyError


def check(frame):
    if frame % 7 == 0:
        raise ProtocolError(frame % 5)
    if frame % 11 == 0:
        raise ValueError(frame)
    return frame


def run(n):
    table = {i: i * 2 for i in range(0, n, 3)}
    guard = Guard()
    caught = codes = values = lookups = bad_ints = cleanups = 0
    for i in range(n):
        try:
            check(i)
        except ProtocolError as e:
            caught += 1
            codes += e.code
        except ValueError as e:
            values += e.args[0] & 3
        finally:
            cleanups += 1
        try:
            lookups += table[i]
        except KeyError:
            pass
        with guard:
            if i % 4 == 0:
                raise KeyError(i)
        try:
            int("x%d" % i if i % 9 == 0 else "%d" % i)
        except ValueError:
            bad_ints += 1
        try:
            try:
                if i % 13 == 0:
                    raise IndexError
            except IndexError:
                raise
        except LookupError:
            caught += 1
    return caught, codes, values, lookups, bad_ints, cleanups, guard.entered, guard.exited


for _ in range(5):
    r = run(40000)
print(r)
assert r == (8792, 11430, 4674, 533346666, 4445, 40000, 40000, 40000), r
