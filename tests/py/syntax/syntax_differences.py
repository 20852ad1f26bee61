# Where the lexer and parser deliberately differ from CPython: string prefixes are lower
# case only, escapes out of range are errors, a tab is eight columns wherever it appears,
# f"{x=}" formats with str(), \N{...} escapes and dict unpacking in displays are not
# supported, and numbers run into following letters.
def attempt(src):
    try:
        exec(src)
        print("ok", repr(src))
    except SyntaxError as e:
        print(type(e).__name__, repr(src), e)
    except NotImplementedError as e:
        print("NotImplementedError", repr(src), e)

attempt("x = R'a'")
attempt("x = B'a'")
attempt("x = b'\\777'")
attempt("x = '\\N{EM DASH}'")
attempt("d = {**{}}")
attempt("x = 1if 1 else 2")
attempt("if 1:\n\tx = 1\n        y = 2\n")
y = "text"
print(f"{y=}")
print(f"{y=!r}")
