# isinstance, issubclass and callable on types (they walk the hierarchy up to object).


def show(name, f, *args, **kw):
    # Arguments that print differently (iterators, functions) are shown by type name.
    shown = [a if isinstance(a, (int, str, bytes, list, tuple)) else type(a).__name__ for a in args]
    try:
        r = f(*args, **kw)
        print(name, shown, sorted(kw), "->", repr(r))
    except Exception as e:
        print(name, shown, sorted(kw), "!!", type(e).__name__)


# isinstance and issubclass on the built-in types
for v, t in ((1, int), (True, int), (True, bool), (1, bool), (1.5, float), ("s", str), (b"b", bytes),
             ([], list), ((), tuple), ({}, dict), (set(), set), (None, type(None)), (1, (str, int)),
             (1, (str, float)), (1, object), ("s", object), (None, object), (KeyError(), LookupError),
             (KeyError(), Exception), (StopIteration(), Exception), (GeneratorExit(), BaseException)):
    print("isinstance", repr(v), t, isinstance(v, t))
for c, t in ((bool, int), (int, bool), (KeyError, LookupError), (KeyError, (ValueError, IndexError)),
             (ZeroDivisionError, ArithmeticError), (int, object), (type, object), (KeyError, object)):
    print("issubclass", c, t, issubclass(c, t))
show("issubclass", issubclass, 1, int)
show("isinstance", isinstance, 1, 1)
for v in (int, list, object, type, KeyError):
    print("callable", v, callable(v))
