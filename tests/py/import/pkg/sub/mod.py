from .. import helper
from . import sibling
from .sibling import NAME
from ..helper import help as h
print('mod', __name__, NAME, h())
def f():
    return sibling.NAME + '!'
