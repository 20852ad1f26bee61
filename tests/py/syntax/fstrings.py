# f-strings are rewritten into str.format calls by the lexer.
x = 42
y = "text"
w = 8
d = {'k': [1, 2, 3]}
print(f"{x}")
print(f"{x!r:>5}|{y!s}|{y!r}")
print(f"{x} {y} {x + 1}")
print(f"{x:{w}}|{x:<{w}}|")
print(f"{x=}")
print(f"{x = }")
print(f"{{literal}} {{{x}}}")
print(f"{d['k'][1:2]}")
print(f"{x != 3}")
print(f'{"a" if x else "b"}')
print(f"{x:#x} {x:08b} {3.5:.2f}")
print("plain " f"{x}" " more")
print(f"no fields")
print(f"""triple {x}
second line {y}""")
print(rf"raw \n {x}")
print(f"{len(y)}" + f"{x}")
print(f"{[i * 2 for i in range(3)]}")
print(f"{ {'a': 1}['a'] }")
