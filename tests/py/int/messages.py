# The messages of integer errors (this system's own wording).
def show(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__, e)


show(lambda: int('010', 0))
show(lambda: int('abc'))
show(lambda: int('12', 16 + 21))
show(lambda: int('0x', 16))
show(lambda: 1 << -1)
show(lambda: 2 ** 100 << -1)
show(lambda: 2 ** 100 >> -(2 ** 70))
show(lambda: 1 // 0)
show(lambda: 2 ** 100 % 0)
show(lambda: divmod(2 ** 100, 0))
show(lambda: 2 ** 100 / 0)
show(lambda: (256).to_bytes(1, 'big'))
show(lambda: (2 ** 80).to_bytes(4, 'little'))
show(lambda: (-1).to_bytes(4, 'little'))
show(lambda: (1).to_bytes(1, 'middle'))
show(lambda: int(float('inf')))
show(lambda: int(float('nan')))
show(lambda: int([]))
show(lambda: int('5', []))
show(lambda: 1 << (2 ** 80))
