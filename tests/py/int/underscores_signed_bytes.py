# int() text with digit-grouping underscores, and int.from_bytes with signed=True.
for s in ["1_000", "1__0", "_1", "1_", "0x_1f", "0x__1f", "0_0", "00_0", "0b1_0", "0b_", "1_2_3", " 1_0 ", "-1_0", "+_1", "0_x1", "1e_1", "9" * 30 + "_" + "9", "9" * 30 + "__9", "12_"]:
    for base in (0, 10, 16):
        try:
            print(repr(s), base, int(s, base))
        except ValueError:
            print(repr(s), base, "ValueError")
print(1_000, 0x_ff, 0b_1_0)
for b in [b"", b"\x00", b"\x7f", b"\x80", b"\xff", b"\xff\xff", b"\x00\x80", b"\x80\x00", b"\x01\x02\x03\x04", b"\xff" * 9, b"\x80" + b"\x00" * 20]:
    for order in ("big", "little"):
        v = int.from_bytes(b, order, signed=True)
        u = int.from_bytes(b, order)
        back = v.to_bytes(len(b), order, signed=True) == b if b else True
        print(b.hex(), order, v, u, back)
for v in range(-300, 300, 7):
    for n in (2, 3):
        assert int.from_bytes(v.to_bytes(n, "little", signed=True), "little", signed=True) == v
print(int.from_bytes(bytearray(b"\xfe"), "big", signed=True), int.from_bytes(b"\xfe", signed=True))
