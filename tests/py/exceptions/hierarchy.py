# The built-in exception hierarchy and matching in except clauses.
pairs = [
    (SystemExit, BaseException), (KeyboardInterrupt, BaseException), (GeneratorExit, BaseException),
    (Exception, BaseException), (StopIteration, Exception), (StopAsyncIteration, Exception),
    (ArithmeticError, Exception), (OverflowError, ArithmeticError), (ZeroDivisionError, ArithmeticError),
    (AssertionError, Exception), (AttributeError, Exception), (EOFError, Exception), (ImportError, Exception),
    (MemoryError, Exception), (NameError, Exception), (TypeError, Exception), (LookupError, Exception),
    (IndexError, LookupError), (KeyError, LookupError), (OSError, Exception), (ConnectionError, OSError),
    (BrokenPipeError, ConnectionError), (TimeoutError, OSError), (RuntimeError, Exception),
    (NotImplementedError, RuntimeError), (SyntaxError, Exception), (IndentationError, SyntaxError),
    (ValueError, Exception), (UnicodeError, ValueError), (Warning, Exception), (FutureWarning, Warning),
]
for child, parent in pairs:
    print(child.__name__, issubclass(child, parent), issubclass(parent, child), issubclass(child, BaseException))
print(issubclass(KeyboardInterrupt, Exception), issubclass(KeyError, IndexError))


def catch(exc, handler):
    try:
        raise exc
    except handler as e:
        return type(e).__name__
    except BaseException as e:
        return "missed " + type(e).__name__


print(catch(KeyError("k"), LookupError))
print(catch(KeyError, LookupError))
print(catch(BrokenPipeError(), OSError))
print(catch(ZeroDivisionError(), (ValueError, ArithmeticError)))
print(catch(KeyboardInterrupt(), Exception))
print(catch(StopIteration(), Exception))

try:
    1 / 0
except ZeroDivisionError as e:
    print("caught", type(e).__name__, e.args)

try:
    [][3]
except LookupError as e:
    print("caught", type(e).__name__)

try:
    {}["missing"]
except KeyError as e:
    print("caught", type(e).__name__, e.args)
