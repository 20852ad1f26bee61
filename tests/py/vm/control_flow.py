# if/elif/else, while/for with else, break and continue, the for-range forms, conditional
# expressions, short-circuit values and chained comparisons.

def classify(n):
    if n < 0:
        return "neg"
    elif n == 0:
        return "zero"
    elif n < 10:
        return "small"
    else:
        return "big"

print([classify(n) for n in (-5, 0, 3, 10, 99)])

# while / else: the else runs only when the loop ends without break
def find(items, target):
    i = 0
    while i < len(items):
        if items[i] == target:
            break
        i += 1
    else:
        return -1
    return i

print(find([4, 5, 6], 6), find([4, 5, 6], 7), find([], 1))

# for / else with break and continue
def primes(limit):
    out = []
    for n in range(2, limit):
        for d in range(2, n):
            if n % d == 0:
                break
        else:
            out.append(n)
    return out

print(primes(40))

total = 0
for i in range(20):
    if i % 3 == 0:
        continue
    if i > 15:
        break
    total += i
print(total)

# range forms: constant and computed ends, negative and positive steps, empty ranges
def ranges(n):
    out = []
    for i in range(n):
        out.append(i)
    for i in range(n, 0, -1):
        out.append(-i)
    for i in range(1, n * 3, 4):
        out.append(i * 10)
    for i in range(5, 5):
        out.append("never")
    for i in range(0, -3, -1):
        out.append(i)
    return out

print(ranges(4))
k = 2
for i in range(k, k + 3):
    k = 100  # changing the bound variable does not change the loop
    print(i, end=" ")
print()

# the loop variable keeps its last value; a loop that never runs leaves it alone
j = "unset"
for j in range(0):
    pass
print(j)
for j in range(3):
    pass
print(j)

# nested loops with break out of the inner one only
pairs = []
for a in range(4):
    for b in range(4):
        if b > a:
            break
        pairs.append((a, b))
print(pairs)

# while True with a break deep inside
n = 0
while True:
    n += 1
    if n % 7 == 0:
        if n > 20:
            break
print(n)

# conditional expressions and short-circuit values
for v in (0, 1, "", "x", None, [], [0]):
    print(repr(v), "yes" if v else "no", v or "default", v and "both")

def loud(x, log):
    log.append(x)
    return x

log = []
r = loud(0, log) and loud(1, log)
r2 = loud(2, log) or loud(3, log)
r3 = loud(0, log) or loud(0, log) or loud(4, log)
print(r, r2, r3, log)

# chained comparisons evaluate the middle operand once
log = []
print(loud(1, log) < loud(2, log) < loud(3, log), log)
log = []
print(loud(3, log) < loud(2, log) < loud(1, log), log)
print(1 < 2 > 1 == 1 != 2 <= 2 >= 2, 1 == 1.0, 2 in [1, 2] in [[1, 2]])

# not, is, is not, in, not in
x = None
print(not x, x is None, x is not None, 3 in (1, 2, 3), 3 not in (1, 2), "bc" in "abcd")

# assignment expressions
data = [1, 5, 9, 2]
if (m := max(data)) > 5:
    print("max", m)
print([y for x in data if (y := x * 2) > 4])

# augmented assignment on names, subscripts and nested subscripts
v = 10
v += 5
v -= 3
v *= 2
v //= 5
v %= 3
v **= 3
v <<= 4
v >>= 2
v |= 1
v &= 0xff
v ^= 0x0f
print(v)
lst = [1, 2, [3, 4]]
lst[0] += 10
lst[2][1] *= 5
lst[-1][0] -= 1
print(lst)
d = {"a": 1}
d["a"] += 1
d.setdefault("b", []).append(3)
print(sorted(d.items()))
