# sys.exit raises SystemExit with its argument (or none); the program sees it like any exception.
import sys

cases = [(), (0,), (3,), ("msg",), ([1, 2],), (True,)]
for args in cases:
    try:
        sys.exit(*args)
    except SystemExit as e:
        print(repr(args), "->", e.args, repr(e.code))
try:
    sys.exit(None)
except SystemExit as e:
    print("None ->", e.code)
for args in [(), (4,), (1, 2)]:
    print(args, "code", SystemExit(*args).code)

try:
    sys.exit(1, 2)
except TypeError:
    print("two arguments: TypeError")

# SystemExit is not an Exception: a bare 'except Exception' lets it through.
try:
    try:
        sys.exit(5)
    except Exception:
        print("wrongly caught")
except SystemExit as e:
    print("passed through", e.args)

# finally blocks run on the way out.
def f():
    try:
        sys.exit(7)
    finally:
        print("finally ran")

try:
    f()
except SystemExit as e:
    print("caught", e.args[0])
print(issubclass(SystemExit, BaseException), issubclass(SystemExit, Exception))
