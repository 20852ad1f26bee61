# Packages, submodules, relative imports and the names imports bind.
import pkg
print(pkg.VALUE, pkg.helper.help(), hasattr(pkg, '__path__'))
import pkg.sub.mod
print(pkg.sub.mod.f(), pkg.sub.sibling.NAME)
r = __import__('pkg.sub.mod')
print(r is pkg)
r = __import__('pkg.sub.mod', None, None, ['f'])
print(r is pkg.sub.mod)
from pkg import lazy
print(lazy.LAZY)
from pkg.sub import mod as m2
print(m2 is pkg.sub.mod)
import sys
print('pkg.lazy' in sys.modules, 'pkg.sub.sibling' in sys.modules)
import nsdir.inner
print(nsdir.inner.X)
import shadow
print(shadow.WHO)
try:
    from pkg import missing_name
except ImportError as e:
    print('ImportError', isinstance(e, ImportError))
try:
    import no_such_module_anywhere
except ImportError:
    print('no module')
try:
    import pkg.sub.nothing
except ImportError:
    print('no submodule')
try:
    from . import something
except ImportError:
    print('relative import outside a package')
try:
    __import__('')
except ValueError:
    print('empty name')
try:
    __import__('pkg', None, None, None, -1)
except ValueError:
    print('negative level')
