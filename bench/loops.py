# Nested loops with small-int arithmetic and local variables.
def work(n):
    total = 0
    for i in range(n):
        j = 0
        while j < 100:
            total = (total + i * j) % 1000003
            j += 3
    return total


result = work(400000)
print(result)
assert result == 482223, result
