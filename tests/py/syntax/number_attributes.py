# A number followed by a blank and a period is an attribute access, not a float.
print(1 .bit_length(), (255).bit_length(), 3 .to_bytes(2, 'big'))
x = 5
print(x.bit_length(), 0x10 .bit_length(), 1_000 .bit_length())
