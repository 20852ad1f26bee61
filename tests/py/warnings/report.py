# warnings.warn reports "Category: message" on the console, every time (CPython writes a
# file:line form to standard error and shows a repeated warning once); the filter takes
# "error", "ignore" and "always" only. See report.exp.
import warnings


class CalibrationWarning(Warning):
    pass


for _ in range(2):
    warnings.warn("x")
warnings.warn("y", FutureWarning)
warnings.warn("z", CalibrationWarning)
warnings.warn("50% done, %s %d")
warnings.warn("")


def attempt(label, fun):
    try:
        fun()
        print(label, "accepted")
    except Exception as e:
        print(label, type(e).__name__, repr(str(e)))


attempt("category int", lambda: warnings.warn("x", int))
attempt("category an instance", lambda: warnings.warn("x", Warning("w")))
attempt("category an exception class", lambda: warnings.warn("x", ValueError))
attempt("message not a str", lambda: warnings.warn(5))
for action in ("default", "module", "once", "ERROR", "", 3):
    attempt("simplefilter(%r)" % (action,), lambda: warnings.simplefilter(action))
warnings.simplefilter("error")
warnings.simplefilter("always")
warnings.warn("shown after always")
