# The error messages of the two formatters.


def check(f, *args):
    try:
        f(*args)
    except Exception as e:
        print(type(e).__name__ + ":", e)
    else:
        print("no error")


def mod(fmt, args):
    return fmt % args


def fmt(f, *args, **kwargs):
    return f.format(*args, **kwargs)


check(mod, "%s and %s", ("x",))
check(mod, "%d", (1, 2))
check(mod, "%(a)s", 5)
check(mod, "%(a", {"a": 1})
check(mod, "50%", ())
check(mod, "%5", 1)
check(mod, "a%yb", 1)
check(mod, "%c", 1.5)
check(mod, "%c", "ab")
check(fmt, "{} {}", 1)
check(fmt, "{0} {}", 1, 2)
check(fmt, "{} {0}", 1, 2)
check(fmt, "{3}", 1, 2)
check(fmt, "{")
check(fmt, "x}")
check(fmt, "{!x}", 1)
check(fmt, "{!rr}", 1)
check(fmt, "{:>5}", [1])
check(fmt, "{:10q}", 1)
check(fmt, "{:+s}", "a")
check(fmt, "{:+c}", 65)
check(fmt, "{:d}", "a")
check(fmt, "{:s}", 1.5)
check(fmt, "{:q}", True)
check(fmt, "{:=5}", "a")
for spec in ("{:,x}", "{:,b}", "{:,o}", "{:,c}", "{:#c}", "{:,n}", "{:_n}"):
    check(fmt, spec, 65)
check(fmt, "{:,s}", "a")
check(fmt, "{:_}", "a")
try:
    "{missing}".format()
except KeyError as e:
    print("KeyError", e.args)
