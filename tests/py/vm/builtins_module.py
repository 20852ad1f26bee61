# Importing built-in modules, from-imports, the builtins override (stores into `builtins`
# are seen by name lookup everywhere) and the __main__ module.
import builtins
print(builtins.len([1, 2]), builtins.__name__, builtins)
builtins.myglobal = 42
print(myglobal)

def f():
    return myglobal + 1

print(f())
from builtins import abs as a, print as p
p(a(-3))
b2 = __import__("builtins")
print(b2 is builtins, __import__("builtins", None, None, ("len",), 0) is builtins)
try:
    import nonexistent_module
except ImportError as e:
    print("ImportError:", e)
try:
    from builtins import nonexistent_name
except ImportError as e:
    print("ImportError:", e)
import __main__
x = 5
print(__main__.__name__, __main__.x, __main__.f is f)
__main__.y = 6
print(y)
del builtins.myglobal
try:
    myglobal
except NameError as e:
    print("NameError:", e)
# a global shadows a built-in, and deleting it uncovers the built-in again
len = lambda obj: "shadowed"
print(len([1]))
del len
print(len([1]))
