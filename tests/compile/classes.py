class Empty:
    pass
class C(Base, metaclass=Meta):
    attr = 1
    def m(self):
        return __class__
@dec
class D:
    x: int = 1
    y: str
