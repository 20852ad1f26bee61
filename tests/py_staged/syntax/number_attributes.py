# A number followed by a blank and a period is an attribute access, not a float.
print(1 .real, (2).imag, 1 .bit_length())
x = 5
print(x.real)
