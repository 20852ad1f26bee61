# What __str__ and __repr__ return must be text; a str subclass counts as text.


class S(str):
    pass


class Good:
    def __repr__(self):
        return S("good")


class OnlyRepr:
    def __repr__(self):
        return 5


class BadStr:
    def __str__(self):
        return None

    def __repr__(self):
        return "fine"


def check(f):
    try:
        print(f())
    except TypeError as e:
        print("TypeError", e)


check(lambda: str(Good()) + repr(Good()) + "%s%r" % (Good(), Good()))
check(lambda: repr(OnlyRepr()))
check(lambda: str(BadStr()))
check(lambda: repr(BadStr()))
check(lambda: [Good(), BadStr()])
check(lambda: "{}".format(BadStr()))
