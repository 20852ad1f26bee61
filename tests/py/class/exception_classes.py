# User exception classes: raising and catching along the hierarchy, args and str, custom
# __init__ with and without super().__init__(), __str__ overrides, extra attributes, and
# exceptions whose native part is built from the constructor's arguments.


class AppError(Exception):
    pass


class ConfigError(AppError):
    pass


class DeepError(ConfigError):
    pass


for cls in [AppError, ConfigError, DeepError]:
    try:
        raise cls('bad value', 42)
    except AppError as e:
        print(type(e).__name__, e.args, str(e), isinstance(e, Exception), isinstance(e, ConfigError))

try:
    raise DeepError
except ConfigError as e:
    print('caught class', type(e).__name__, e.args, str(e) == '')

try:
    raise ConfigError('one')
except (KeyError, AppError) as e:
    print('tuple clause', e)

try:
    try:
        raise AppError('inner')
    except ConfigError:
        print('not reached')
except AppError as e:
    print('outer', e)


class WithInit(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code = code


try:
    raise WithInit(404, 'not found')
except WithInit as e:
    print(e.code, e.args, e)


class NoSuper(Exception):
    def __init__(self, a, b):
        self.a = a
        self.b = b


e = NoSuper(1, 2)
print(e.a, e.b, e.args)


class Custom(ValueError):
    def __str__(self):
        return 'custom text for ' + repr(self.args[0])


try:
    raise Custom('x')
except ValueError as e:
    print(e, str(e), e.args)


class KeyLike(KeyError):
    pass


try:
    {}['k']
except KeyError as e:
    print(type(e).__name__, e.args)
try:
    raise KeyLike('missing')
except LookupError as e:
    print(type(e).__name__, e.args)


class OSLike(OSError):
    pass


o = OSLike(2, 'gone')
print(o.errno, o.strerror, o.args, isinstance(o, OSError))


class StopLike(StopIteration):
    pass


print(StopLike(5).args)

# Exceptions raised inside methods propagate through them.
class Service:
    def run(self, n):
        if n > 2:
            raise ConfigError('too big: %d' % n)
        return n


s = Service()
results = []
for n in range(5):
    try:
        results.append(s.run(n))
    except AppError as err:
        results.append(str(err))
print(results)

# raise ... from ... and the chaining attributes on user exceptions.
try:
    try:
        raise AppError('first')
    except AppError as first:
        raise ConfigError('second') from first
except ConfigError as second:
    print(second, type(second.__cause__).__name__, second.__cause__)

# A class that is not an exception cannot be raised.
class NotAnError:
    pass


try:
    raise NotAnError()
except TypeError:
    print('TypeError for a non-exception')
print(issubclass(DeepError, BaseException), issubclass(DeepError, (KeyError, AppError)))
