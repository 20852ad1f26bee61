# Where lists, tuples, ranges and slices deliberately differ from CPython: slice assignment
# takes only tuples and lists, repetition sizes are checked against the machine word,
# ranges and slices compare by identity and are unhashable, and messages.
a = [1, 2, 3]
try:
    a[0:1] = range(3)
except TypeError as e:
    print("TypeError", e)
try:
    [1, 2, 3, 4] * 2**30
except OverflowError as e:
    print("OverflowError", e)
try:
    [].pop()
except IndexError as e:
    print("IndexError", e)
try:
    [1].index(5)
except ValueError as e:
    print("ValueError", e)
try:
    (1, 2).index(5)
except ValueError as e:
    print("ValueError", e)
try:
    range(1, 2, 0)
except ValueError as e:
    print("ValueError", e)
print(range(3) == range(3), slice(1) == slice(1))
for x in (range(3), slice(1)):
    try:
        hash(x)
    except TypeError:
        print("TypeError unhashable")


class S(slice):
    pass


try:
    S(1)
except NotImplementedError as e:
    print("NotImplementedError", e)
