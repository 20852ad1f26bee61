# Big ints of a few hundred digits, the sizes programs meet most: text in both directions,
# products, remainders and quotients.
x = 7 ** 600
t = 0
for i in range(3000):
    s = str(x + i)
    t += len(s)
    y = int(s)
    t += y % 97
for i in range(3000):
    t += (x * (x + i)) % 1000003 + (x // (i + 1)) % 7
result = t
print(result)
assert result == 1501212378, result
