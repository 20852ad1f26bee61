# A module saved with a UTF-8 byte order mark imports as if it had none.
import _bom
print(_bom.X)
