print('lazy', __name__)
LAZY = 'lazy value'
