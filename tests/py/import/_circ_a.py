print('a starts')
A1 = 1
import _circ_b
A2 = _circ_b.B + 1
print('a ends', A2)
