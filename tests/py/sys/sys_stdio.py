# The standard streams: write returns the count, print() and sys.stdout.write interleave,
# print(file=) reaches each stream.
import sys

n = sys.stdout.write("abc\n")
print(n)
sys.stdout.write("")
sys.stdout.write("no newline yet")
print(" - then print")
print("to stdout", file=sys.stdout)
print("with flush", file=sys.stdout, flush=True)
print("via end", end="!\n", file=sys.stdout)
sys.stderr.write("this goes to stderr\n")
print("to stderr", file=sys.stderr)
print(sys.stdout.write("x\r\n"))
print(sys.stdin is not sys.stdout, sys.stdout is not sys.stderr)
print(type(sys.stdout) is type(sys.stderr), type(sys.stdin) is type(sys.stdout))
print(type(sys.stdout).__name__)
for s in (sys.stdin, sys.stdout, sys.stderr):
    print(hasattr(s, "read"), hasattr(s, "write"), hasattr(s, "readline"), hasattr(s, "close"))
sys.stdout.flush()
print("end")
