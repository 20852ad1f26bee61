# Requests far beyond the heap raise MemoryError (or OverflowError where the size does not
# fit a word) and leave the interpreter usable. Sizes whose byte counts overflow 32 bits are
# the interesting ones: they must not wrap round to small allocations.


def t(label, f):
    try:
        r = f()
        print(label, "ok", len(r))
    except (MemoryError, OverflowError) as e:
        print(label, type(e).__name__)


t("list repeat", lambda: [0] * (2**29))
t("list repeat 2", lambda: [0, 1] * (2**30 - 1))
t("list repeat wide", lambda: [1, 2, 3, 4] * 2**30)
t("tuple repeat", lambda: (0,) * (2**30))
t("list repeat huge count", lambda: [1] * 10**20)
t("fromkeys 2**29", lambda: dict.fromkeys(range(2**29)))
t("fromkeys 2**30", lambda: dict.fromkeys(range(2**30)))
t("fromkeys 2**31-1", lambda: dict.fromkeys(range(2**31 - 1)))


def imul():
    a = [1, 2]
    a *= 2**29
    return a


t("list *=", imul)


def doubling(make):
    a = make()
    for i in range(64):
        a = a + a
    return a


t("list doubling", lambda: doubling(lambda: [1] * 1000))
t("tuple doubling", lambda: doubling(lambda: (1,) * 1000))


def self_extend():
    a = [1] * 1000
    for i in range(64):
        a.extend(a)
    return a


t("self extend", self_extend)


def self_slice():
    a = [1] * 1000
    for i in range(64):
        a[0:0] = a
    return a


t("self slice", self_slice)
r = range(2**30)
print(len(r), next(reversed(r)), r[-1])
print(sum([1, 2, 3] * 3), sorted([3, 1, 2]), dict.fromkeys(range(3)))
