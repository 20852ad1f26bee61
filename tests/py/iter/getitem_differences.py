# Index iteration ends only on IndexError or StopIteration of exactly those classes: a
# subclass propagates (CPython ends the iteration on any IndexError).


class MyIndexError(IndexError):
    pass


class MyStop(StopIteration):
    pass


class Raises:
    def __init__(self, exc):
        self.exc = exc

    def __getitem__(self, i):
        if i == 1:
            raise self.exc
        return i


for exc in (IndexError, StopIteration, MyIndexError, MyStop):
    try:
        print(exc.__name__, list(Raises(exc)))
    except Exception as e:
        print(exc.__name__, "propagates", type(e).__name__)
