# A circular import sees the partly made module; a module that raises is not kept.
import _circ_a
print(_circ_a.A2)
import sys
for attempt in range(2):
    try:
        import _raises
    except ValueError as e:
        print('caught', e, '_raises' in sys.modules)
