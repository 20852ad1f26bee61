# try/except/else/finally in every order of events: returns, breaks and continues through
# finally blocks, re-raising, chaining with __context__ and __cause__, exceptions crossing
# function calls, and the binding of `except ... as name`.

def fail(n):
    if n == 0:
        raise ValueError("boom")
    fail(n - 1)
log = []
def trial(kind):
    try:
        log.append("try")
        if kind == 1:
            fail(2)
        elif kind == 2:
            return "returned"
        elif kind == 3:
            1 / 0
    except ValueError as e:
        log.append("value:" + str(e))
        return "handled"
    except (ZeroDivisionError, KeyError):
        log.append("zde")
    else:
        log.append("else")
    finally:
        log.append("finally")
    return "end"
for k in range(4):
    log = []
    print(k, trial(k), log)
def nested():
    try:
        try:
            raise KeyError("inner")
        finally:
            print("inner finally")
    except KeyError as e:
        print("caught", type(e).__name__, e.args)
        try:
            raise TypeError("second")
        except TypeError as t:
            print("ctx", type(t.__context__).__name__, t.__context__.args)
nested()
def reraise():
    try:
        raise IndexError(3)
    except IndexError:
        try:
            raise
        except IndexError as e:
            return e.args
print(reraise())
def loop_finally():
    out = []
    for i in range(5):
        try:
            if i == 1:
                continue
            if i == 3:
                break
            out.append(i)
        finally:
            out.append("f%d" % i)
    return out
print(loop_finally())
def ret_override():
    for i in range(3):
        try:
            return i
        finally:
            if i == 0:
                continue
    return "done"
print(ret_override())
def deep():
    try:
        try:
            try:
                return "x"
            finally:
                print("a")
        finally:
            print("b")
    finally:
        print("c")
print(deep())
try:
    raise ValueError
except Exception as e:
    print(type(e).__name__, e.args)
try:
    try:
        raise ValueError("v")
    except ValueError:
        raise TypeError("t") from None
except TypeError as e:
    print(e.__cause__, e.__suppress_context__)
e = None
try:
    raise OSError(2, "x")
except OSError as err:
    print(err.args)
try:
    err
except NameError:
    print("err unbound")
def except_name_is_unbound():
    try:
        [][1]
    except IndexError as e:
        pass
    try:
        return e
    except NameError:
        return "unbound"
print(except_name_is_unbound())
x = 0
while True:
    try:
        x += 1
        if x > 3:
            break
    finally:
        pass
print(x)
try:
    try:
        raise ValueError(1)
    finally:
        print("fin before propagate")
except ValueError as v:
    print("outer", v)
def f2():
    try:
        raise KeyError(1)
    except KeyError:
        return 5
    finally:
        print("f2 finally")
print(f2())

# an exception raised by a called function while handling another gets it as context
def helper():
    raise RuntimeError("from helper")
try:
    try:
        {}["missing"]
    except KeyError:
        helper()
except RuntimeError as e:
    print(type(e.__context__).__name__)

# an exception handled inside a handler leaves the outer exception active for a bare raise
def reraise_after_inner():
    try:
        raise ValueError("outer")
    except ValueError:
        try:
            raise TypeError("inner")
        except TypeError:
            pass
        raise
try:
    reraise_after_inner()
except ValueError as e:
    print("reraised", e)

# exception matching by tuple, by base class, and an exception class raised directly
for exc in (KeyError, IndexError, ZeroDivisionError, ValueError):
    try:
        raise exc
    except (LookupError, ArithmeticError) as e:
        print(exc.__name__, "caught by base:", type(e).__name__)
    except Exception as e:
        print(exc.__name__, "caught by Exception")

# a return inside finally cancels the propagating exception
def swallow():
    try:
        raise ValueError
    finally:
        return "swallowed"
print(swallow())

# break out of a loop from inside except and from inside finally
def loop_except():
    for i in range(5):
        try:
            raise ValueError(i)
        except ValueError as e:
            if e.args[0] == 2:
                break
    return i
def loop_finally_break():
    for i in range(5):
        try:
            pass
        finally:
            if i == 3:
                break
    return i
print(loop_except(), loop_finally_break())

# continue inside a finally inside a while loop
def while_continue():
    i = 0
    seen = []
    while i < 5:
        i += 1
        try:
            if i % 2:
                continue
            seen.append(i)
        finally:
            seen.append(-i)
    return seen
print(while_continue())

# deep propagation through many frames, caught at the top with the innermost args
def down(n):
    if n == 0:
        raise KeyError("bottom")
    return down(n - 1)
try:
    down(40)
except KeyError as e:
    print("deep", e.args)

# exceptions as values
errors = [ValueError("a"), TypeError("b")]
for err in errors:
    try:
        raise err
    except (ValueError, TypeError) as caught:
        print(caught is err, caught.args)

# Raising a class instantiates it with no arguments, through its own __init__.
class WithInit(Exception):
    def __init__(self):
        super().__init__("made by __init__")
        self.extra = 5

class FailingInit(Exception):
    def __init__(self):
        raise KeyError("from __init__")

try:
    raise WithInit
except WithInit as e:
    print("raised class:", e.args, e.extra)
try:
    raise FailingInit
except KeyError as e:
    print("failing __init__:", e.args)
