# &, | and ^ between bools give bools; with ints they give ints.
for a in (False, True):
    for b in (False, True):
        x = a
        x |= b
        y = a
        y &= b
        z = a
        z ^= b
        print(a & b, a | b, a ^ b, x, y, z, a & int(b), int(a) | b, a ^ 2, 3 & a, a + b, -a, ~a)
print(type(True | False).__name__, type(True & 1).__name__, {True: "t"}[True | False])
