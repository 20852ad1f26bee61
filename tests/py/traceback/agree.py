# traceback where this system and CPython print the same: an exception without its traceback
# (the three-argument form with tb None), with or without its chain, formatted or printed to
# a file; and the exception left as it was afterwards.
import sys
import traceback


class SensorError(Exception):
    pass


def fail(kind, *args):
    raise kind(*args)


def caught(kind, *args):
    try:
        fail(kind, *args)
    except Exception as e:
        return e


def chained():
    try:
        fail(ValueError, "first")
    except ValueError:
        try:
            fail(SensorError, "second", 2)
        except SensorError as e:
            return e


for e in (caught(ValueError, "bad value"), caught(RuntimeError, "stopped"), caught(SensorError, "x", 3),
          caught(ZeroDivisionError, "division by zero")):
    traceback.print_exception(type(e), e, None, file=sys.stdout)
    print(traceback.format_exception(type(e), e, None))

e = chained()
context = e.__context__
tb = e.__traceback__
traceback.print_exception(type(e), e, None, file=sys.stdout, chain=False)
print(traceback.format_exception(type(e), e, None, chain=False, limit=3))
print(e.__context__ is context, e.__traceback__ is tb, e.args)

# Printing to a stream object.
import io

out = io.StringIO()
traceback.print_exception(type(e), e, None, file=out, chain=False)
print(repr(out.getvalue()))
