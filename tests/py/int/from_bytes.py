# int.from_bytes (a class method).
print(int.from_bytes(b'\x01\x00', 'little'), int.from_bytes(b'\x01\x00', 'big'), int.from_bytes(b'\xff' * 12, 'big'))
print(int.from_bytes(bytes(range(20)), 'little'), int.from_bytes(b'', 'big'))
