# Candidate paths of more than 95 bytes are refused.
import sys
sys.path.insert(0, 'd' * 90)
try:
    import module_with_a_long_name
except RuntimeError as e:
    print('RuntimeError', e.args)
sys.path.pop(0)
sys.path[:] = []
try:
    import pkg
except ImportError:
    print('empty sys.path: built-in modules only')
import sys as s2
print(s2 is sys)
