# bytes.fromhex, a class method.


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


print(bytes.fromhex("01 ff"), bytes.fromhex(""), bytes.fromhex("  0a0B  cD "), b"".fromhex("41"))
print(bytearray.fromhex("01ab"), type(bytearray.fromhex("")).__name__)
attempt("fromhex odd", lambda: bytes.fromhex("1"))
attempt("fromhex bad", lambda: bytes.fromhex("zz"))
attempt("fromhex split pair", lambda: bytes.fromhex("0 1"))
try:
    bytes.fromhex("abc")
except ValueError as e:
    print("ValueError:", e)
