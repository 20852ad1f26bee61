# The single-byte form covers -16..47; others take a signed operand.
x = 47
x = 48
x = -16
x = -17
x = 64
x = -65
x = 1073741823
