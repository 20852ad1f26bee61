# The messages of int.from_bytes errors.
def show(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__, e)


print(int.from_bytes(b'\x81', 'little', signed=True))
show(lambda: int.from_bytes(b'\x01', 'middle'))
show(lambda: int.from_bytes(5, 'big'))
