# User subclasses of set and frozenset.


class S(set):
    def sorted(self):
        return sorted(self)


s = S([3, 1])
s.add(2)
print(s.sorted(), len(s), 2 in s, isinstance(s, set))
print(sorted(s | {9}), sorted(s & {1, 9}), sorted({1, 9} - s), s == {1, 2, 3}, {1, 2, 3} == s, s <= {1, 2, 3, 4})
s.discard(1)
print(s.sorted(), sorted(s.union([7])))


class F(frozenset):
    pass


f = F([1, 2])
print(sorted(f), hash(f) == hash(frozenset([1, 2])), f == frozenset([1, 2]), 1 in f)
