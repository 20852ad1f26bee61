# The with statement over a built-in context manager (io.StringIO, whose __exit__ closes
# it): normal exit, return, break and continue out of the body, an exception passing
# through, and nesting.
import io
def f():
    with io.StringIO() as s:
        s.write("hi")
        return s.getvalue()
print(f())
s = io.StringIO()
try:
    with s:
        raise ValueError("in with")
except ValueError as e:
    print("propagated", e)
for i in range(3):
    with io.StringIO() as s:
        if i == 1:
            continue
        if i == 2:
            break
        print("body", i)
print("after")

def closed_after(kind):
    s = io.StringIO()
    try:
        with s as t:
            t.write("x")
            if kind == "raise":
                raise KeyError("k")
            if kind == "return":
                return s
    except KeyError:
        pass
    return s

for kind in ("normal", "return", "raise"):
    s = closed_after(kind)
    try:
        s.getvalue()
        print(kind, "open")
    except ValueError:
        print(kind, "closed")

def nested():
    with io.StringIO() as a, io.StringIO() as b:
        a.write("a")
        b.write("b")
        with io.StringIO() as c:
            c.write(a.getvalue() + b.getvalue())
            return c.getvalue()

print(nested())

def with_in_finally():
    out = []
    try:
        out.append("try")
    finally:
        with io.StringIO() as s:
            s.write("fin")
            out.append(s.getvalue())
    return out

print(with_in_finally())

def loop_with_finally():
    out = []
    for i in range(4):
        try:
            with io.StringIO() as s:
                if i == 2:
                    break
                out.append(i)
        finally:
            out.append("f")
    return out

print(loop_with_finally())
