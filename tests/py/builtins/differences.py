# Where the built-in functions here deliberately differ from CPython.

def show(label, f, *args, **kw):
    try:
        print(label, "->", repr(f(*args, **kw)))
    except Exception as e:
        print(label, "!!", type(e).__name__, e.args)


# max/min with several positional arguments ignore `default`, and unknown keywords
show("max default", max, 1, 2, default=0)
show("min other keyword", min, [3, 2], bogus=1)
# print refuses None for sep and end; a file must be a stream
show("print sep None", print, "x", sep=None)
show("print end None", print, "x", end=None)
show("print file int", print, "x", file=5)
# exec and eval take exactly dicts
show("exec locals list", exec, "1", {}, [])
# exec of one expression ignores the spaces and tabs before it, as eval does; an indented
# statement stays an IndentationError
seen = []
show("exec indented expression", exec, "  seen.append(len(seen))\n")
exec("\t seen.append(len(seen))")
exec(b" seen.append(len(seen))")
print(seen)
show("exec indented statement", exec, "  x = 1")
# bin() is "{:#b}".format(x)
show("bin float", bin, 2.5)
show("bin str", bin, "1")
# hex() and oct() are "%#x" % x and "%#o" % x
show("hex float", hex, 2.5)


# eval, exec, locals and dir inside a function see the module's namespace, not the
# function's local variables
def inner():
    hidden = 5
    try:
        return eval("hidden")
    except NameError:
        return "NameError"


print("eval in a function:", inner())


def lister():
    local_name = 1
    return "local_name" in dir(), "lister" in dir(), locals() is globals()


print("dir/locals in a function:", lister())


# round() of an int to far more digits than it has is 0 at once (CPython computes the power
# of ten first, which for -2**31 digits takes hours)
print("round far", round(5, -2**31), round(-5, -2**31), round(2**100, -2**31 + 1), round(-7, -2**30))
