# aesio's interface: module constants, argument errors, chaining across calls in CBC and CTR,
# rekey, changing the mode, and transforming in place. CPython has no aesio: see api.exp.
import aesio

print(aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR, aesio.block_size, aesio.key_size)

KEY = bytes(range(16))
IV = bytes(range(100, 116))
DATA = bytes(range(64))


def attempt(label, fun):
    try:
        fun()
        print(label, "accepted")
    except Exception as e:
        print(label, type(e).__name__, e)


for n in (0, 15, 17, 33):
    attempt("key of %d bytes" % n, lambda: aesio.AES(bytes(n)))
for n in (16, 24, 32):
    attempt("key of %d bytes" % n, lambda: aesio.AES(bytes(n)))
attempt("key not a buffer", lambda: aesio.AES(1234))
for mode in (0, 3, 5, 7):
    attempt("mode %d" % mode, lambda: aesio.AES(KEY, mode))
attempt("IV of 15 bytes", lambda: aesio.AES(KEY, aesio.MODE_CBC, bytes(15)))
attempt("IV of 17 bytes", lambda: aesio.AES(KEY, aesio.MODE_CBC, IV=bytes(17)))
attempt("IV not a buffer", lambda: aesio.AES(KEY, aesio.MODE_CBC, IV=16))
attempt("counter and segment_size", lambda: aesio.AES(KEY, aesio.MODE_CTR, IV, counter=5, segment_size=128))
attempt("unknown keyword", lambda: aesio.AES(KEY, nonce=1))

cipher = aesio.AES(KEY)
out = bytearray(16)
attempt("different lengths", lambda: cipher.encrypt_into(bytes(16), bytearray(32)))
attempt("ECB with 32 bytes", lambda: cipher.encrypt_into(bytes(32), bytearray(32)))
attempt("read-only destination", lambda: cipher.encrypt_into(bytes(16), bytes(16)))
attempt("source not a buffer", lambda: cipher.decrypt_into(16, out))
cbc = aesio.AES(KEY, aesio.MODE_CBC, IV)
attempt("CBC with 17 bytes", lambda: cbc.encrypt_into(bytes(17), bytearray(17)))
attempt("CBC with 0 bytes", lambda: cbc.encrypt_into(b"", bytearray(0)))
ctr = aesio.AES(KEY, aesio.MODE_CTR, IV)
attempt("CTR with 5 bytes", lambda: ctr.encrypt_into(bytes(5), bytearray(5)))

# The mode property: read, set to another mode (the context stays), refused values.
m = aesio.AES(KEY, aesio.MODE_CBC, IV)
print("mode", m.mode)
m.mode = aesio.MODE_CTR
print("mode", m.mode)


def set_mode(value):
    m.mode = value


attempt("mode set to 4", lambda: set_mode(4))
print("mode", m.mode)


def encrypt(cipher, data, pieces):
    out = bytearray()
    at = 0
    for n in pieces:
        buf = bytearray(n)
        cipher.encrypt_into(data[at:at + n], buf)
        out += buf
        at += n
    return bytes(out)


# CBC continues one chain across calls; CTR continues the counter, but a call that ends inside
# a block throws the rest of that block's key stream away.
one = encrypt(aesio.AES(KEY, aesio.MODE_CBC, IV), DATA, [64])
print("CBC 64 = 16+48:", one == encrypt(aesio.AES(KEY, aesio.MODE_CBC, IV), DATA, [16, 48]))
one = encrypt(aesio.AES(KEY, aesio.MODE_CTR, IV), DATA[:32], [32])
print("CTR 32 = 16+16:", one == encrypt(aesio.AES(KEY, aesio.MODE_CTR, IV), DATA[:32], [16, 16]))
print("CTR 32 = 10+22:", one == encrypt(aesio.AES(KEY, aesio.MODE_CTR, IV), DATA[:32], [10, 22]))
print("CTR first 10 bytes agree:", one[:10] == encrypt(aesio.AES(KEY, aesio.MODE_CTR, IV), DATA[:10], [10]))

# A counter of all ones wraps round to zero as a 128-bit number.
top = encrypt(aesio.AES(KEY, aesio.MODE_CTR, b"\xff" * 16), bytes(32), [32])
print("CTR wraps:", top[16:] == encrypt(aesio.AES(KEY, aesio.MODE_CTR, bytes(16)), bytes(16), [16]))

# rekey starts a new chain: with the same key and IV it repeats the first result.
r = aesio.AES(KEY, aesio.MODE_CBC, IV)
first = encrypt(r, DATA[:16], [16])
second = encrypt(r, DATA[:16], [16])
r.rekey(KEY, IV=IV)
print("rekey repeats:", encrypt(r, DATA[:16], [16]) == first, first != second)
r.rekey(bytes(24))
print("rekey without IV uses zeros:",
      encrypt(r, DATA[:16], [16]) == encrypt(aesio.AES(bytes(24), aesio.MODE_CBC), DATA[:16], [16]))
attempt("rekey with a bad key", lambda: r.rekey(bytes(8)))
attempt("rekey with a bad IV", lambda: r.rekey(KEY, bytes(3)))

# The source is copied into the destination first, so one buffer can be both.
buf = bytearray(DATA)
aesio.AES(KEY, aesio.MODE_CBC, IV).encrypt_into(buf, buf)
print("in place:", bytes(buf) == encrypt(aesio.AES(KEY, aesio.MODE_CBC, IV), DATA, [64]))
aesio.AES(KEY, aesio.MODE_CBC, IV).decrypt_into(buf, buf)
print("in place back:", bytes(buf) == DATA)
