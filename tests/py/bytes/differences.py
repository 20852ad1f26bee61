# Where bytes deliberately differ from CPython: any readable buffer (a str included) is a
# valid right operand of +, comparisons and in; slices take only unit steps; bytes have a
# format method; classification and case are ASCII (as for CPython bytes).
print(b"ab" + "c", b"a" in b"abc", "a" in b"abc", b"abc" == b"abc", b"ab" < "b")
try:
    b"abc"[::2]
except NotImplementedError as e:
    print("NotImplementedError:", e)
print(b"{}:{:>3}".format(7, b"x"), b"x".center(4))
try:
    b"abc".find("a")
except TypeError as e:
    print("TypeError:", e)
try:
    bytes("abc")
except TypeError as e:
    print("TypeError:", e)
for args in ((1, 2), ([300],)):
    try:
        bytes(*args)
    except Exception as e:
        print(type(e).__name__ + ":", e)
