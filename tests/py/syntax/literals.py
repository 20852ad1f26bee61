# Number, string and bytes literals as the lexer and parser see them.
print(0, 7, 00, 123, 1_000_000)
print(0x1e5, 0XFF, 0o17, 0O7, 0b101, 0B1, 0x_ff, 0b_1_0)
print(2**30, 2**30 - 1, -2**30, 2**100, 0xffffffffffffffffffff)
print(1e3, 1.5, .5, 1., 2.5e-1, 1_0.2_5, 1E2)
print(2j, 1.5J, 1 + 2j, type(2j).__name__)

print('a' "b" '''c''' """d""")
print('it''s', "two" 'parts')
print(('implicit'
       ' concatenation'
       ' across lines'))
print(repr('\a\b\f\n\r\t\v\\\'\"'))
print(repr('\0\101\1234\7777'), repr('\x41\xff'), repr('\u00e9\u20ac\U0001F600'))
print(repr('\q \ '), len('\q'))
print(repr('line\
continued'))
print(repr(r'\n\'\\'), repr(r"\""), repr(r'\t'))
print(repr(b'\x00\xff\n'), repr(b'\u1234'), repr(rb'\x'), repr(br'\\'))
print(repr("""a""b"""), repr('''it's'''))
print(repr("""
multi
line"""))
print(repr('é'), len('é€'), repr(b'\xc3\xa9'.decode()))
print(b'a' b'b', u'unicode')
print(type('').__name__, type(b'').__name__)

x = 1; y = 2; print(x + y)
if x: print("inline suite")
s = [1,
     2,  # a comment inside brackets
     3]
print(s, \
      len(s))
