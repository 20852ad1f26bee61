# The text of a float reads back as the same float, for floats over the whole range; and
# the floor rules hold. Only counts are printed, so the output is the same for single and
# double precision.
state = 2024


def rnd(n):
    global state
    state = (state * 1103515245 + 12345) % 2147483648
    return state % n


bad_repr = bad_str = bad_floor = bad_sign = bad_int = 0
count = 0
for i in range(3000):
    x = (rnd(1000000) + 1) / (rnd(1000) + 1)
    x = x * 10.0 ** (rnd(60) - 30)
    if rnd(2):
        x = -x
    count += 1
    if float(repr(x)) != x:
        bad_repr += 1
    if float(str(x)) != x or float('%r' % x) != x:
        bad_str += 1
    y = (rnd(999) + 1) / 7.0
    q, r = divmod(x, y)
    if q != x // y or r != x % y or (abs(q) < 1e6 and q != int(q)) or (r != 0 and (r < 0) != (y < 0) and abs(x) > y):
        bad_floor += 1
    if (-x) != 0 - x or abs(x) != (x if x > 0 else -x):
        bad_sign += 1
    if abs(x) < 1e9 and int(x) != (int(-x) * -1):
        bad_int += 1
print(count, bad_repr, bad_str, bad_floor, bad_sign, bad_int)
