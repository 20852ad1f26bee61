# from m import *, sys.path and sys.modules, and an __import__ override.
from _star import *
print(PUBLIC, fun())
try:
    _HIDDEN
except NameError:
    print('underscore names are not imported')
import sys
import builtins
seen = []
original = builtins.__import__
def tracing(name, *args):
    seen.append(name)
    return original(name, *args)
builtins.__import__ = tracing
import _star
import pkg.lazy
builtins.__import__ = original
print(seen[:2])
print(sys.modules['_star'] is _star)
del sys.modules['_star']
import _star as again
print(again is _star)
