# The values of sys that this system shares with CPython.
import sys

print(sys.__name__)
print(sys.byteorder)
print(sys.argv[0].endswith("sys_values.py"), len(sys.argv))
print(type(sys.version) is str, sys.version[:2])
print(sys.version_info[0], len(sys.version_info) >= 3, sys.version_info >= (3, 4), tuple(sys.version_info[:1]))
print(type(sys.maxsize), sys.maxsize > 2 ** 30, (sys.maxsize + 1) & sys.maxsize)
print(sys.maxsize + 1 > sys.maxsize, -sys.maxsize - 1 < 0)
print(type(sys.implementation.name), len(sys.implementation.version) >= 3)
print(type(sys.modules) is dict)
print(sys.modules.get("no_such_module"))
print(callable(sys.exit))
import sys as again
print(again is sys)

# None in sys.modules makes a module unimportable, until the entry goes again
import sys
for name in ("sys", "io"):
    saved = sys.modules.get(name)
    sys.modules[name] = None
    for stmt in ("import %s" % name, "from %s import *" % name):
        try:
            exec(stmt, {})
            print(stmt, "imported")
        except ImportError as e:
            print(stmt, "ImportError:", e)
    if saved is None:
        del sys.modules[name]
    else:
        sys.modules[name] = saved
    exec("import %s" % name, {})
    print("import %s again: ok" % name)

# anything in sys.modules is what the import gives; * needs a module
sys.modules["not_a_module"] = 5
import not_a_module
print(not_a_module)
try:
    from not_a_module import *
except ImportError as e:
    print("ImportError:", e)
del sys.modules["not_a_module"]
