# Where dictionaries deliberately differ from CPython: OrderedDict printing and equality, |
# with any iterable of pairs, move_to_end on plain dicts, read-only dicts, messages.
from collections import OrderedDict
import sys

print(OrderedDict([(1, 2)]))
print(repr(OrderedDict()))
print({1: 2} == OrderedDict({1: 2}), OrderedDict({1: 2}) == {1: 2})
print(sorted(({1: 2} | [(3, 4)]).items()))
d = {1: 2}
d |= [(5, 6)]
print(sorted(d.items()))
try:
    {}.move_to_end(1)
except TypeError as e:
    print("TypeError", e)
try:
    dict([(1, 2, 3)])
except ValueError as e:
    print("ValueError", e)
try:
    {}.popitem()
except KeyError as e:
    print("KeyError", e)
print([] in {})
sys.modules["fake_module_name"] = 1
print(sys.modules["fake_module_name"])
del sys.modules["fake_module_name"]
try:
    sys.__dict__["x"] = 1
except TypeError:
    print("TypeError read-only")

# OrderedDict({...}) is built by calling the name OrderedDict and storing the items into what
# it gave: a rebound name gets item stores, not the ordered dict's
def rebound(factory):
    global OrderedDict
    saved, OrderedDict = OrderedDict, factory
    try:
        return OrderedDict({1: 2, 0: 3})
    except Exception as e:
        return type(e).__name__
    finally:
        OrderedDict = saved

print(rebound(list), rebound(lambda x: [9, 9]), rebound(dict), rebound(int))
