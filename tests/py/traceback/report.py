# traceback.print_exception and format_exception print what an uncaught exception prints:
# chained exceptions first, then "Traceback (most recent call last):" with one line per frame
# (this system keeps no source text, so no source lines: see report.exp), then the exception.
# Covers the limit (positive: outermost entries, negative: innermost, 0: all), tb and chain,
# argument errors, and the exception restored afterwards even when printing it fails.
import sys
import traceback


def inner():
    raise ValueError("inner")


def middle():
    inner()


def outer():
    try:
        middle()
    except ValueError:
        raise KeyError("outer")


try:
    outer()
except KeyError as e:
    err = e

print("== whole report")
traceback.print_exception(err)
for limit in (1, -1, 0, 5):
    print("== limit", limit)
    traceback.print_exception(err, limit=limit, chain=False)
print("== tb None prints the chain and the exception line")
traceback.print_exception(err, tb=None)
print("== tb given with limit 0 leaves the traceback out")
traceback.print_exception(err, tb=err.__traceback__, limit=0, chain=False)
print("== another exception's traceback")
try:
    middle()
except ValueError as other:
    traceback.print_exception(err, tb=other.__traceback__, chain=False)
print("== value replaces the first argument")
traceback.print_exception(None, value=err.__context__)
print("== to a file")
traceback.print_exception(err, file=sys.stdout, chain=False, limit=-1)

text = traceback.format_exception(err)
print(type(text).__name__, len(text), text[0].count("\n"), text[0].startswith("Traceback"))
print(traceback.format_exception(err, limit=-1, chain=False))

# The exception is unchanged by printing it in any of these ways.
print(err.__context__.args, err.__traceback__ is not None, err.__cause__)


def attempt(label, fun):
    try:
        fun()
        print(label, "printed")
    except Exception as x:
        print(label, type(x).__name__, x)


attempt("not an exception", lambda: traceback.print_exception(42))
attempt("an exception class", lambda: traceback.print_exception(ValueError))
attempt("value None", lambda: traceback.print_exception(err, value=None))
attempt("tb not a traceback", lambda: traceback.print_exception(err, tb=5))
attempt("tb not a traceback, limit 0", lambda: traceback.print_exception(err, tb=5, limit=0, chain=False))
attempt("file to format_exception", lambda: traceback.format_exception(err, file=sys.stdout))
attempt("file without write", lambda: traceback.print_exception(err, file=42))
attempt("limit not an int", lambda: traceback.print_exception(err, limit="2"))
attempt("exc by keyword", lambda: traceback.print_exception(exc=err))


class Unprintable:
    def __str__(self):
        raise RuntimeError("no text")


# Printing fails halfway (the argument's text cannot be made): the exception still gets its
# traceback and context back.
try:
    try:
        raise OSError(5)
    except OSError:
        raise ValueError(Unprintable())
except ValueError as u:
    bad = u
context = bad.__context__
tb = bad.__traceback__
attempt("a __str__ that raises", lambda: traceback.print_exception(bad, tb=None, chain=False))
print(bad.__context__ is context, bad.__traceback__ is tb)
