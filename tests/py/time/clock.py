# The monotonic clock and sleep: types, order, rounding to milliseconds and argument errors.
# Timing itself is measured against the host clock by tests/cli/run_time_console.py; here
# only coarse facts are printed, so the output is the same on a loaded machine.
import time

a = time.monotonic()
a_ns = time.monotonic_ns()
print(type(a).__name__, type(a_ns).__name__, a >= 0, a_ns >= 0)
time.sleep(0.02)
b = time.monotonic()
b_ns = time.monotonic_ns()
print("monotonic advanced by the sleep:", b - a >= 0.015, b_ns - a_ns >= 15000000)
seen = [time.monotonic_ns() for _ in range(50)]
print("monotonic_ns never goes back:", all(x <= y for x, y in zip(seen, seen[1:])))

# Arguments: any real number; rounding to whole milliseconds happens before the sign check.
for seconds in (0, 0.0, -0.0004, -0.0014, 0.0004, False, 0.001):
    start = time.monotonic_ns()
    print(repr(seconds), time.sleep(seconds), time.monotonic_ns() - start < 500000000)
for bad in (-1, -0.0016, float("nan"), "1", None):
    try:
        time.sleep(bad)
        print(repr(bad), "slept")
    except (ValueError, TypeError) as e:
        print(repr(bad), type(e).__name__, e)
