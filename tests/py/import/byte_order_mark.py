# Saved with a UTF-8 byte order mark, as is the module it imports: both read as if they had
# none (this file as the program, _bom.py through the import).
import _bom
print(_bom.X)
