# Recursive calls: one small function called millions of times.
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


result = fib(34)
print(result)
assert result == 5702887, result
