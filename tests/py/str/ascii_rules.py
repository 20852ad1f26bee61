# Where str deliberately differs from CPython: classification and case conversion are
# ASCII-only, slices take only unit steps, rsplit(None, n) is not offered, and center()
# puts the extra space of an odd padding on the right.
print("\u00e9".isalpha(), "\u00e9".islower(), "\u00c9".isupper(), "\u0661".isdigit(), "\u00a0".isspace())
print("\u00e9t\u00e9 ok".upper(), "\u00c9T\u00c9 OK".lower())
print(repr("ab".center(5)), repr("abcd".center(7)), repr("\u00e9".center(4)))
for step in (2, -1, 0):
    try:
        "abc"[::step]
    except NotImplementedError as e:
        print("step", step, "NotImplementedError:", e)
try:
    "a b c".rsplit(None, 1)
except NotImplementedError as e:
    print("NotImplementedError:", e)
