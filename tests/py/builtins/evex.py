# eval, exec and compile; globals, locals and dir.

def show(label, f, *args):
    try:
        print(label, "->", repr(f(*args)))
    except Exception as e:
        print(label, "!!", type(e).__name__)


d = {}
exec("x = 1\ny = x + 1", d)
print(d["x"], d["y"], "x" in globals())
print(eval("x + 1", {"x": 1}))
print(eval("a * b", {"a": 3}, {"b": 4}))
print(eval("[i * i for i in range(4)]"))
g = {"n": 10}
exec("def f(k):\n    return n * k\nr = f(3)", g)
print(g["r"], g["f"](5))
g["n"] = 7
print(g["f"](1))  # functions defined by exec see its globals later

# the caller's globals are current again after errors
show("exec 1/0", exec, "1/0")
show("eval syntax", eval, "1 +")
show("exec syntax", exec, "def")
show("eval name", eval, "undefined_name")
show("eval stmt", eval, "x = 1")
show("exec globals list", exec, "1", [])
show("eval number", eval, 5)
marker = "still here"
print(marker)

show("eval bytes", eval, b"2 ** 10")
show("exec returns", exec, "1 + 1")
show("eval None globals", eval, "marker", None)

# the current namespace is used without a dictionary
value = 21
print(eval("value * 2"))
exec("created_by_exec = value + 1")
print(created_by_exec)

# compile
c = compile("a + 1", "<expr>", "eval")
print(eval(c, {"a": 1}), eval(c, {"a": 41}))
c = compile("out.append(k * 2)", "<file>", "exec")
out = []
for k in range(3):
    exec(c)
print(out)
show("compile mode", compile, "1", "f", "bogus")
show("compile syntax", compile, "(", "f", "exec")
show("compile args", compile, "1", "f")
c = compile("1\n2", "f", "exec", 0, True)
print(exec(c))

# globals() is the module dict itself
globals()["made_here"] = 99
print(made_here, globals() is globals(), locals() is globals())
print("show" in globals(), "nope" in globals())

# dir() at module level lists the module's names; dir(obj) lists attributes
names = dir()
print("show" in names, "d" in names, "__name__" in names)
print("append" in dir([]), "pop" in dir({}), "upper" in dir("s"), "nope" in dir([]))
import io
print("StringIO" in dir(io))

# exec in a namespace that shadows builtins
ns = {"len": lambda v: -1}
exec("r = len([1, 2])", ns)
print(ns["r"])
ns = {}
exec("import io\nhave = 'StringIO' in dir(io)", ns)
print(ns["have"])

# nested exec and eval
print(eval("eval('1 + 2') * 2"))
exec("exec('inner = 5')")
print(inner)

# __import__ returns the module; a name that is no module raises ImportError
m = __import__("io")
print(m is io, __import__("builtins").abs(-4))
try:
    __import__("no_such_module_here")
except ImportError as e:  # CPython raises its subclass ModuleNotFoundError
    print("import missing: ImportError")
show("import non-str", __import__, 5)

# "single" mode prints the value of an expression statement and keeps it as _
exec(compile("6 * 7", "<prompt>", "single"))
print(_)
exec(compile("None", "<prompt>", "single"))
exec(compile("assigned = 3", "<prompt>", "single"))
print(assigned, _)
print(type(compile("1", "f", "eval")).__name__)

# eval ignores the spaces and tabs before the expression; exec of several lines does not
print(eval("  3 + 4"), eval("\t 3"), eval(b"  5"), eval(" \t(1,\n 2)"))
show("exec two indented lines", exec, "  a = 1\n  b = 2")
