# __cause__, __context__ and __suppress_context__ through raise ... from and nested handlers.
def chained(f):
    try:
        f()
    except Exception as e:
        c = e.__cause__
        x = e.__context__
        return (type(e).__name__, type(c).__name__ if c is not None else None,
                type(x).__name__ if x is not None else None, e.__suppress_context__)


def from_other():
    try:
        raise KeyError("b")
    except KeyError as b:
        raise ValueError("a") from b


def from_none():
    try:
        raise KeyError("b")
    except KeyError:
        raise ValueError("a") from None


def during_handling():
    try:
        raise KeyError("b")
    except KeyError:
        raise TypeError("d")


def plain():
    raise ValueError("p")


class UserError(Exception):
    pass


class UserErrorWithInit(ValueError):
    def __init__(self, *args):
        super().__init__(*args)
        self.extra = len(args)


def user_from_none():
    try:
        raise KeyError("b")
    except KeyError:
        raise UserError("a") from None


def user_from_user():
    try:
        raise UserError("b")
    except UserError as b:
        raise UserErrorWithInit("a") from b


for f in (from_other, from_none, during_handling, plain, user_from_none, user_from_user):
    print(f.__name__, chained(f))

# The attributes behave the same on built-in exceptions and on instances of user classes.
for cls in (ValueError, UserError, UserErrorWithInit):
    e = cls("x")
    print(cls.__name__, e.__cause__, e.__context__, e.__suppress_context__, e.__traceback__, e.args)
    e.__cause__ = KeyError()
    print(type(e.__cause__).__name__, e.__suppress_context__)
    e.__cause__ = None
    print(e.__cause__, e.__suppress_context__)
    e.__suppress_context__ = False
    print(e.__suppress_context__)
    e.__context__ = IndexError()
    print(type(e.__context__).__name__)
    for name in ("__cause__", "__context__", "__traceback__"):
        try:
            setattr(e, name, 5)
        except TypeError:
            print(name, "TypeError")
    e.__traceback__ = None
    print(e.__traceback__)
    e.args = ["y", 2]
    print(e.args, str(e), repr(e))
    e.args = ()
    print(e.args, repr(str(e)))
    if cls is not ValueError:  # built-in exception instances take no other attributes here
        e.note = "kept"
        print(e.note, sorted(e.__dict__))

try:
    raise ValueError("t")
except ValueError as err:
    print(type(err.__traceback__).__name__)
