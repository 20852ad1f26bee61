import os
import a.b.c
import a.b.c as d
from . import x
from .. import y as z
from ...m.n import p, q as r
from s import (t,
    u)
from v import *
def f():
    import os.path
    from w import x
    return os, x
