# The parser's own rules: skipped commas and colons, first-value loading from streams, the
# readinto source, non-finite floats, deep nesting and every error.
import io
import json


def attempt(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)


for doc in ["[1 2 3]", "[1, 2}", '{"a" 1}', '{"a": 1,}', "[,,1,,]", '{1: 2, null: 3}', "[1]   ",
            '"\\q"', "01", "[-1.5e3]"]:
    attempt(doc, lambda: json.loads(doc))

# Every malformed document raises one error; number texts the number parsers refuse raise theirs.
for doc in ["", "   ", "[", "[1] x", "]", "{", '{"a"}', '{"a": 1, "b"}', "{[1]: 2}", '{{}: 1}', "nul", "tru",
            "falsy", '"abc', '"\\', '"\\u12"', '"\\uzzzz"', '"\\ud800"', '"\\ud800x"', '"\\udc00"',
            '"\\ud800\\u0041"', "@", "-", "1.2.3", "--1", "[1e]", b'"\xff"', b'"\xc3"']:
    attempt(repr(doc), lambda: json.loads(doc))

print(json.loads('"\\ud83d\\ude00"') == "\U0001F600", json.loads("[NaN, Infinity, -Infinity]"))
print(json.dumps([float("inf"), float("-inf"), float("nan")]))
attempt("set", lambda: json.dumps(set()))
attempt("nested bytes", lambda: json.dumps([b"x"]))
attempt("bad separators", lambda: json.dumps([1], separators=(",",)))
attempt("positional separators", lambda: json.dumps([1], (",", ":")))
attempt("dump to a non-stream", lambda: json.dump([1], 5))
attempt("loads of an int", lambda: json.loads(5))

# load reads one value and one byte beyond it, so documents on one stream need a separator.
s = io.StringIO('[1]\n{"two": 2}\n"three" 4')
print(json.load(s), json.load(s), json.load(s), json.load(s))
attempt("load at the end", lambda: json.load(s))


class Chunks:
    # An object without the stream protocol: the parser calls its readinto.
    def __init__(self, data, none_after=None):
        self.data = data
        self.pos = 0
        self.none_after = none_after

    def readinto(self, buf):
        if self.none_after is not None and self.pos >= self.none_after:
            return None
        n = min(len(buf), len(self.data) - self.pos, 7)
        buf[:n] = self.data[self.pos:self.pos + n]
        self.pos += n
        return n


doc = b'{"long": "' + b"x" * 150 + b'", "list": [1, 2, 3]}'
v = json.load(Chunks(doc))
print(len(v["long"]), v["list"])
attempt("readinto gives None", lambda: json.load(Chunks(doc, none_after=20)))
attempt("readinto ends early", lambda: json.load(Chunks(doc[:30])))

# Nesting costs heap, not C stack.
deep = json.loads("[" * 20000 + "]" * 20000)
depth = 0
while deep:
    deep = deep[0]
    depth += 1
print("depth", depth)
attempt("deep and unclosed", lambda: json.loads("[" * 20000))
d = json.loads('{"a":' * 5000 + "1" + "}" * 5000)
print(type(d), len(d))
loop = {}
loop["self"] = [loop]
attempt("a container holding itself", lambda: json.dumps(loop))
