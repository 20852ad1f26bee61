print('helper', __name__)
def help():
    return 'helped'
