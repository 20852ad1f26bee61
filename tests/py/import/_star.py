PUBLIC = 'p'
_HIDDEN = 'h'
def fun():
    return 'fun'
