# warnings.simplefilter("error") and ("ignore") as CPython has them: a warning raised as its
# category, or dropped.
import warnings


class CalibrationWarning(Warning):
    pass


warnings.simplefilter("error")
for category in (Warning, FutureWarning, CalibrationWarning):
    try:
        warnings.warn("sensor drift", category)
        print("not raised")
    except Warning as w:
        print(type(w).__name__, w.args, isinstance(w, category))
try:
    warnings.warn("by keyword", category=CalibrationWarning)
except CalibrationWarning as w:
    print("keyword", w.args)

warnings.simplefilter("ignore")
warnings.warn("dropped")
warnings.warn("dropped too", CalibrationWarning)
print("ignored")
