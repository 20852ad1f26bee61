# The messages of float and complex errors (this system's own wording).
def show(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__, e)


show(lambda: 1.0 / 0)
show(lambda: 1.0 // 0.0)
show(lambda: 1.5 % 0)
show(lambda: divmod(1.5, 0.0))
show(lambda: 0.0 ** -1)
show(lambda: float('1e'))
show(lambda: float('abc'))
show(lambda: complex('1+2'))
show(lambda: complex('1 + 2j'))
show(lambda: (1 + 2j) // 1)
show(lambda: (1 + 1j) / 0)
show(lambda: 0j ** -1)
show(lambda: 0j ** 1j)
