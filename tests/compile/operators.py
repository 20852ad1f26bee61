def f(a, b, c):
    r = a < b < c
    r = a == b
    r = a not in b
    r = a is not b
    r = a in b
    r = not a
    r = -a + ~b - +c
    r = a ** b
    r = a // b % c / a @ b
    r = a << b >> c
    r = a | b ^ c & a
    r = a and b or c
    r = a[b]
    r = a[b:c]
    r = a[::c]
    r = a[b:]
    r = a[:, 1]
    r = {a: b, c: a}
    r = {a, b}
    r = (a, b)
    r = [a, b]
    r = ()
    r = {}
    return r
