# Containers take an item to be equal to itself before asking ==, as membership, search,
# counting and comparison of lists, tuples and dicts do.
n = float("nan")
print([n] == [n], n in [n], (n,) == (n,), [n].index(n), [n].count(n), (1, n).index(n))
print({1: n} == {1: n}, (1, n) < (1, n), [n] < [n], (n,) <= (n,), [n] != [n])
print({1: n}.items() == {(1, n)}, (1, n) in {1: n}.items(), n in (n,), n in {n}, {n: 1}[n])
print(len({n, n}), len({n: 1, n: 2}), {n} == {n}, {n} <= {n})
a = [n, 1]
a.remove(n)
print(a)


class Never:
    def __eq__(self, other):
        return False


x = Never()
print(x == x, [x] == [x], x in [x], [x].count(x), (x,) == (x,), {1: x} == {1: x}, [x, x].index(x))
print([Never()] == [Never()], Never() in [x])
