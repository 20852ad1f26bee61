# Digit grouping of floats in format specs, with every alignment and zero padding.
# The values are exact in single precision.
specs = [",.2f", "_.2f", ",f", ",.0f", ",.1%", ",e", "015,.2f", "016,.2f", "+,.1f", "=+12,.1f", "*=+12,.1f",
         "*^15,.1f", "<12,.1f", ">12,.1f", "012,.1f", " ,.1f", ",.3F", "_.1f", "10,.1f", ",.2g"]
values = [1234.5, -1234.25, 0.5, 12.0, 999.5, 100000.0, 1048576.0, -0.0, float("inf"), float("nan")]
for spec in specs:
    print(spec, " ".join(repr(("{:" + spec + "}").format(v)) for v in values))
print("{:,.2f}|{:>12,.2f}|{:_.1f}".format(1234.5, 1234.5, 65536.0))
