# Where the formatters deliberately differ from CPython: no attribute or item access in
# fields, floats without a presentation type use "g", bytes have format(), and bytes data
# formats as text.
for fmt, args, kwargs in [("{0.real}", (1,), {}), ("{a[0]}", (), {"a": [1]}), ("{0[1]}", ([1, 2],), {})]:
    try:
        fmt.format(*args, **kwargs)
    except NotImplementedError as e:
        print(fmt, "NotImplementedError:", e)
print("{:5}|{:<6}|{:.3}".format(1.0, 2.5, 1.0))
print(b"{}-{:>4}".format(1, b"ab"))
print("{:>4}|".format(b"ab"))
print(b"%s/%r" % (b"x", "y"))
print("%*d|%*d|" % (-4, 5, 4, 5))
