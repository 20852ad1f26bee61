# Slots 0..15 use the single-byte forms, slot 16 the form with an operand.
def f(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16):
    a16 = a15
    a15 = a16
    del a16
    return a0
