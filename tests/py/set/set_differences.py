# Where sets deliberately differ from CPython: & always builds a set, and messages.
print(type(frozenset({1}) & frozenset({1, 2})).__name__)
f = frozenset({1, 2})
print(type(f & f).__name__)
g = f
f &= {1}
print(type(f).__name__, g is f)
try:
    set().pop()
except KeyError as e:
    print("KeyError", e)
print(repr(frozenset()), repr(set()))
