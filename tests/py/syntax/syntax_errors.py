# Bad sources raise SyntaxError (IndentationError for layout errors) with no other effect.
cases = [
    "x = = 1",
    "a b",
    "x = 1 +",
    "x = (1,",
    "x = [1,\n2",
    "x = 1)",
    "s = 'abc",
    "s = '''abc",
    "x = $",
    "x = !a",
    "def = 1",
    "def f(:\n    pass",
    "import a,",
    "x = 1\ny = 2\nz = (3 4)",
    "x = '\\x1'",
    "x = 0x",
    "x = 1e",
    "x = 09",
]
for src in cases:
    try:
        exec(src)
        print("no error:", repr(src))
    except SyntaxError as e:
        print(type(e).__name__, repr(src))

layout = [
    "  x = 1",
    "a\n    b",
    "if x:\n    a\n  b",
]
for src in layout:
    try:
        exec(src)
        print("no error:", repr(src))
    except IndentationError as e:
        print(type(e).__name__, repr(src))

# Layout that is fine.
exec("if 1:\n    a = 1\n# comment\n    b = 2\n\n")
exec("x = (1,\n  2)\n")
print(eval("1 + 2"), eval("3\n"))
