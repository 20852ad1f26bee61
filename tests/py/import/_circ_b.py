print('b starts')
import _circ_a
B = _circ_a.A1 + 10
print('b sees a partly made:', hasattr(_circ_a, 'A2'))
