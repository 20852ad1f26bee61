# The messages of the errors the interpreter loop and the runtime raise.

def show(fn):
    try:
        fn()
        print("no error")
    except Exception as e:
        print(type(e).__name__ + ":", e)

def bare_raise():
    raise

def unbound_local():
    x = 1
    del x
    return x

def delete_twice():
    y = 1
    del y
    del y

def unbound_cell():
    def inner():
        return z
    r = inner()
    z = 1
    return r

def raise_int():
    raise 5

def except_int():
    try:
        raise ValueError
    except 5:
        pass

def except_tuple_with_int():
    try:
        raise ValueError
    except (KeyError, 5):
        pass

show(bare_raise)
show(unbound_local)
show(delete_twice)
show(unbound_cell)
show(raise_int)
show(except_int)
show(except_tuple_with_int)
show(lambda: undefined_name)
show(lambda: 1 + None)
show(lambda: [] - [])
show(lambda: "a" < 1)
# an in-place operator that the types do not support is named by its plain operator
for src in ("x = 1\nx @= 2", "x = [1]\nx @= 2", "x = 1.5\nx //= 'a'", "x = 1\nx **= []", "x = 1\nx |= 2.5"):
    show(lambda: exec(src, {}))
show(lambda: -"a")
show(lambda: ~1.5)
show(lambda: hash([]))
show(lambda: len(5))
show(lambda: 5[0])
show(lambda: iter(5))
show(lambda: next([]))
show(lambda: (1).real_nope)
show(lambda: int.nope)
show(lambda: setattr(1, "x", 2))
show(lambda: 1 << -1)
show(lambda: 1 // 0)
show(lambda: 1 % 0)
show(lambda: divmod(7, 0))
show(lambda: 1 / 0)
show(lambda: str.upper(5))
show(lambda: pow(2, 3, 0))
show(lambda: max([]))
show(lambda: sorted([1], None))
show(lambda: chr(-1))
show(lambda: chr(0x110000))
show(lambda: ord("ab"))
show(lambda: ord(b"ab"))
show(lambda: type(1, 2))
show(lambda: issubclass(1, int))
show(lambda: isinstance(1, 5))

def unpack(n, seq):
    def go():
        if n == 2:
            a, b = seq
        else:
            a, *b, c = seq
    return go

show(unpack(2, [1, 2, 3]))
show(unpack(2, [1]))
show(unpack(2, iter([1])))
show(unpack(2, iter([1, 2, 3])))
show(unpack(3, (1,)))
show(unpack(3, iter([1])))
show(unpack(2, 5))

# print takes str or bytes separators; None is refused
print("a", "b", sep=b"+")
show(lambda: print(sep=None))
show(lambda: print(end=5))
print(max(1, 2, default=0))  # default applies to one iterable only

# Deleting an unbound global, module-level or class-level name is a NameError.
def del_global_twice():
    global deleted_global
    deleted_global = 1
    del deleted_global
    del deleted_global
try:
    del_global_twice()
except NameError as e:
    print("del global twice:", e)
module_level = 1
del module_level
try:
    del module_level
except NameError as e:
    print("del name twice:", e)
class WithDeletion:
    a = 1
    del a
    try:
        del a
    except NameError as e:
        print("class del twice:", e)
