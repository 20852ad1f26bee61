# Iteration through user classes: __getitem__-only sequences, __reversed__, __len__ with
# __getitem__ for reversed, and user iterators inside the built-in lazy iterators.


def attempt(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__)
    else:
        print(label, repr(r))


class Squares:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * i


print(list(Squares()), list(enumerate(Squares())), 4 in Squares())
it = iter(Squares())
print(next(it), next(it), next(it))
attempt("exhausted", lambda: next(it))
attempt("stays exhausted", lambda: next(it))


class StopsWithStopIteration:
    def __getitem__(self, i):
        if i == 2:
            raise StopIteration
        return i


print(list(StopsWithStopIteration()))


class RaisesOther:
    def __getitem__(self, i):
        raise KeyError(i)


attempt("KeyError propagates", lambda: list(RaisesOther()))


class WithReversed:
    def __reversed__(self):
        return iter("zyx")


print(list(reversed(WithReversed())))


class Seq:
    def __len__(self):
        return 3

    def __getitem__(self, i):
        return "abc"[i]


print(list(reversed(Seq())))


class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n


print(list(zip(Countdown(3), Countdown(5))), list(map(lambda x: -x, Countdown(2))))
print(list(filter(None, Countdown(4))), list(enumerate(Countdown(2), 1)))


class Boom:
    def __iter__(self):
        return self

    def __next__(self):
        raise ValueError("boom")


attempt("zip propagates", lambda: list(zip([1], Boom())))
attempt("map propagates", lambda: list(map(abs, Boom())))
