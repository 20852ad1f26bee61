# Class bodies, methods, super() without arguments and names captured through classes.
class A:
    x = 1
    def m(self):
        return 'A.m'
    def who(self):
        return type(self).__name__

class B(A):
    x = A.x + 1
    def m(self):
        return 'B+' + super().m()
    def cls(self):
        return __class__.__name__

print(B().m(), B().who(), B.x, B().cls(), B.__qualname__)

def factory(v):
    class C:
        val = v
        def get(self):
            return v
    return C

C = factory(7)
print(C.val, C().get())

class D:
    items = [1, 2, 3]
    doubled = [i * 2 for i in items]

print(D.doubled)

@staticmethod
def helper():
    return 'static'

class E:
    helper = helper
    attr: int = 5
    other: str

print(E.helper(), E.attr, hasattr(E, 'other'))
