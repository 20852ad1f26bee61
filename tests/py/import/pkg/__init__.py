print('pkg init', __name__)
VALUE = 1
_private = 2
from . import helper
