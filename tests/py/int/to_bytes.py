# int.to_bytes: lengths, byte orders, signs and the range checks.
print((255).to_bytes(1, 'big'), (-1).to_bytes(2, 'little', signed=True), (1024).to_bytes(4, 'little'))
print((2 ** 64 - 1).to_bytes(8, 'big'), (-(2 ** 63)).to_bytes(8, 'big', signed=True), (0).to_bytes(3, 'big'))
for args in [(256, 1, False), (-1, 1, False), (128, 1, True), (-129, 1, True), (2 ** 64, 8, False)]:
    try:
        args[0].to_bytes(args[1], 'big', signed=args[2])
    except OverflowError:
        print('OverflowError', args)
