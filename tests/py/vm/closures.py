# Closures: cells shared between scopes, nonlocal rebinding, captured parameters, closures
# with defaults, several levels of nesting, and late binding of loop variables.

def outer():
    x = 1
    def inner():
        nonlocal x
        x += 1
        return x
    return inner

h = outer()
print(h(), h(), h())
h2 = outer()
print(h2(), h())  # separate cells per call

def capture_param(x):
    return lambda: x

print(capture_param(5)(), capture_param("s")())

def late_binding():
    fs = []
    for i in range(3):
        fs.append(lambda: i)
    return [f() for f in fs]

def early_binding():
    return [(lambda i=i: i)() for i in range(3)]

print(late_binding(), early_binding())

def three_levels(a):
    def middle(b):
        def inner(c):
            return a + b + c
        return inner
    return middle

print(three_levels(1)(10)(100))

def shared():
    value = []
    def add(v):
        value.append(v)
    def get():
        return list(value)
    return add, get

add, get = shared()
add(1)
add(2)
print(get())

def closure_with_defaults(base):
    def f(x, scale=2, *, offset=0):
        return base + x * scale + offset
    return f

g = closure_with_defaults(100)
print(g(1), g(1, 3), g(1, offset=5), g.__name__)

def counter_factory():
    count = 0
    def inc():
        nonlocal count
        count += 1
        return count
    def dec():
        nonlocal count
        count -= 1
        return count
    return inc, dec

inc, dec = counter_factory()
inc(); inc(); inc()
print(dec())

# a cell variable that is also a parameter keeps the argument
def param_cell(n):
    def show():
        return n
    n = n * 2
    return show

print(param_cell(21)())

# a closure referencing a variable assigned after its creation
def later():
    def get():
        return value
    value = "assigned later"
    return get()

print(later())

# deleting a captured variable makes reads fail
def deleted():
    v = 1
    def read():
        return v
    del v
    try:
        read()
    except NameError:
        return "unbound"

print(deleted())

# comprehensions see the enclosing function's variables
def comp(n):
    k = 3
    return [i * k for i in range(n)], {i: i + k for i in range(2)}, [j for j in range(n) if j % k == 0]

print(comp(7))

# many cells
def many_cells():
    a = 1; b = 2; c = 3; d = 4; e = 5; f = 6
    def total():
        return a + b + c + d + e + f
    return total

print(many_cells()())

# recursion through a closure
def make_fib():
    def fib(n):
        return n if n < 2 else fib(n - 1) + fib(n - 2)
    return fib

print(make_fib()(15))
