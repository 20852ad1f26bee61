# The string methods bytearray shares with bytes: results are new bytearrays (never the
# object itself), arguments may be bytes or bytearray.


def show(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, type(r).__name__, repr(r))


ba = bytearray(b"  Hello, World  ")
show("strip", lambda: ba.strip())
show("lower", lambda: ba.lower())
show("upper", lambda: ba.upper())
show("split", lambda: ba.split(b","))
show("split ba sep", lambda: ba.split(bytearray(b",")))
show("split none", lambda: ba.split())
show("find", lambda: ba.find(b"World"))
show("find ba", lambda: ba.find(bytearray(b"o")))
show("count", lambda: ba.count(b"l"))
show("replace", lambda: ba.replace(b"l", b"L"))
show("startswith", lambda: ba.startswith(b"  H"))
show("partition", lambda: ba.partition(b","))
show("rpartition", lambda: ba.rpartition(b"x"))
show("join", lambda: bytearray(b"-").join([b"a", bytearray(b"b")]))
show("bytes join ba", lambda: b"-".join([bytearray(b"a"), b"b"]))
show("hex", lambda: bytearray(b"\x01\xab").hex())
show("decode", lambda: bytearray(b"h\xc3\xa9").decode())
show("isdigit", lambda: bytearray(b"123").isdigit())
show("find str", lambda: ba.find("x"))

x = bytearray(b"abc")
for name in ("strip", "lower", "replace"):
    args = (b"z", b"y") if name == "replace" else ()
    r = getattr(x, name)(*args)
    print(name, r == x, r is x)
r = x.partition(b"z")
print(r, r[0] is x, r[1] is r[2])
r[0].append(100)
print(x, r)
print(repr(str(bytearray(b"xyz"), "utf-8")), repr(bytes(bytearray(b"ab"))), b"ab" + bytearray(b"c"))
