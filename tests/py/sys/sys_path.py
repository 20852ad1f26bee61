# sys.path is the one attribute of sys a program may rebind or delete.
import sys

p = sys.path
print(type(p) is list)
sys.path.append("/x")
print(sys.path[-1], sys.path is p)
sys.path.remove("/x")

sys.path = []
print(sys.path)
import gc  # built-in modules stay importable with an empty path
print(gc.__name__)

sys.path = ["/lib", ""]
print(sys.path)

del sys.path
try:
    sys.path
    print("still there")
except AttributeError:
    print("deleted: AttributeError")
print(hasattr(sys, "path"))
import sys as sys2  # importing still works without a path
print(sys2 is sys)

sys.path = p
print(sys.path is p, hasattr(sys, "path"))
