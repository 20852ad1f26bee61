# A JSON-like reader and pretty printer: a tokenizer written as a generator, a recursive
# descent parser with positions in its errors, and a printer that keeps short containers on
# one line and folds long ones, with sorted keys and escaped strings.


class JsonError(Exception):
    def __init__(self, message, pos):
        super().__init__("%s at offset %d" % (message, pos))
        self.pos = pos


ESCAPES = {'"': '"', "\\": "\\", "/": "/", "b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t"}
REVERSE_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r", "\t": "\\t"}
PUNCTUATION = "{}[]:,"
MAX_DEPTH = 8


def tokenize(text):
    """Yields (kind, value, position) triples."""
    i = 0
    n = len(text)
    while i < n:
        ch = text[i]
        if ch in " \t\r\n":
            i += 1
        elif ch in PUNCTUATION:
            yield ("punct", ch, i)
            i += 1
        elif ch == '"':
            start = i
            i += 1
            out = []
            while True:
                if i >= n:
                    raise JsonError("unterminated string", start)
                ch = text[i]
                if ch == '"':
                    i += 1
                    break
                if ch == "\\":
                    if i + 1 >= n:
                        raise JsonError("bad escape", i)
                    esc = text[i + 1]
                    if esc == "u":
                        digits = text[i + 2:i + 6]
                        if len(digits) != 4 or any(c not in "0123456789abcdefABCDEF" for c in digits):
                            raise JsonError("bad unicode escape", i)
                        out.append(chr(int(digits, 16)))
                        i += 6
                        continue
                    if esc not in ESCAPES:
                        raise JsonError("bad escape", i)
                    out.append(ESCAPES[esc])
                    i += 2
                    continue
                out.append(ch)
                i += 1
            yield ("string", "".join(out), start)
        elif ch == "-" or ch.isdigit():
            start = i
            i += 1
            while i < n and (text[i].isdigit() or text[i] in ".eE+-"):
                i += 1
            literal = text[start:i]
            try:
                if "." in literal or "e" in literal or "E" in literal:
                    yield ("number", float(literal), start)
                else:
                    yield ("number", int(literal), start)
            except ValueError:
                raise JsonError("bad number %r" % literal, start)
        elif text.startswith("true", i):
            yield ("const", True, i)
            i += 4
        elif text.startswith("false", i):
            yield ("const", False, i)
            i += 5
        elif text.startswith("null", i):
            yield ("const", None, i)
            i += 4
        else:
            raise JsonError("unexpected character %r" % ch, i)
    yield ("end", None, n)


class Parser:
    def __init__(self, text):
        self.tokens = tokenize(text)
        self.current = next(self.tokens)
        self.depth = 0

    def advance(self):
        tok = self.current
        if tok[0] != "end":
            self.current = next(self.tokens)
        return tok

    def expect(self, value):
        kind, v, pos = self.advance()
        if kind != "punct" or v != value:
            raise JsonError("expected %r" % value, pos)

    def value(self):
        kind, v, pos = self.current
        if kind == "punct" and v == "{":
            return self.container(self.obj_body)
        if kind == "punct" and v == "[":
            return self.container(self.array_body)
        if kind in ("string", "number", "const"):
            self.advance()
            return v
        raise JsonError("unexpected %s" % (repr(v) if v is not None else kind), pos)

    def container(self, body):
        self.depth += 1
        if self.depth > MAX_DEPTH:
            raise JsonError("nesting too deep", self.current[2])
        try:
            return body()
        finally:
            self.depth -= 1

    def obj_body(self):
        self.expect("{")
        result = {}
        if self.current[:2] == ("punct", "}"):
            self.advance()
            return result
        while True:
            kind, key, pos = self.advance()
            if kind != "string":
                raise JsonError("object keys must be strings", pos)
            self.expect(":")
            result[key] = self.value()
            kind, v, pos = self.advance()
            if (kind, v) == ("punct", "}"):
                return result
            if (kind, v) != ("punct", ","):
                raise JsonError("expected ',' or '}'", pos)

    def array_body(self):
        self.expect("[")
        result = []
        if self.current[:2] == ("punct", "]"):
            self.advance()
            return result
        while True:
            result.append(self.value())
            kind, v, pos = self.advance()
            if (kind, v) == ("punct", "]"):
                return result
            if (kind, v) != ("punct", ","):
                raise JsonError("expected ',' or ']'", pos)


def loads(text):
    p = Parser(text)
    v = p.value()
    if p.current[0] != "end":
        raise JsonError("trailing data", p.current[2])
    return v


def quote(s):
    out = ['"']
    for ch in s:
        if ch in REVERSE_ESCAPES:
            out.append(REVERSE_ESCAPES[ch])
        elif ord(ch) < 0x20:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def scalar(v):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, str):
        return quote(v)
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if v != v or v in (float("inf"), -float("inf")):
            raise ValueError("not representable: %r" % v)
        return repr(v)
    raise TypeError("can't encode %s" % type(v).__name__)


class Printer:
    def __init__(self, indent=2, width=40, sort_keys=True):
        self.indent = indent
        self.width = width
        self.sort_keys = sort_keys
        self.lines_folded = 0

    def items(self, d):
        keys = list(d)
        if self.sort_keys:
            keys.sort()
        return [(k, d[k]) for k in keys]

    def flat(self, v):
        if isinstance(v, dict):
            return "{" + ", ".join(quote(str(k)) + ": " + self.flat(x) for k, x in self.items(v)) + "}"
        if isinstance(v, (list, tuple)):
            return "[" + ", ".join(self.flat(x) for x in v) + "]"
        return scalar(v)

    def format(self, v, level=0, lead=0):
        flat = self.flat(v)
        if len(flat) + lead + level * self.indent <= self.width or not isinstance(v, (dict, list, tuple)) or not v:
            return flat
        self.lines_folded += 1
        pad = " " * ((level + 1) * self.indent)
        close = " " * (level * self.indent)
        if isinstance(v, dict):
            parts = []
            for k, x in self.items(v):
                head = quote(str(k)) + ": "
                parts.append(pad + head + self.format(x, level + 1, len(head)))
            return "{\n" + ",\n".join(parts) + "\n" + close + "}"
        parts = [pad + self.format(x, level + 1) for x in v]
        return "[\n" + ",\n".join(parts) + "\n" + close + "]"


def dumps(v, **options):
    return Printer(**options).format(v)


def stats(v, depth=0):
    """(number of values, maximum depth, counts by type name)."""
    counts = {}

    def walk(x, d):
        name = type(x).__name__
        counts[name] = counts.get(name, 0) + 1
        best = d
        if isinstance(x, dict):
            for y in x.values():
                best = max(best, walk(y, d + 1))
        elif isinstance(x, list):
            for y in x:
                best = max(best, walk(y, d + 1))
        return best

    deepest = walk(v, depth)
    return sum(counts.values()), deepest, sorted(counts.items())


DOCUMENT = """
{
  "name": "fernwick-demo",
  "version": [1, 4, 2],
  "enabled": true,
  "owner": null,
  "ratio": 0.5,
  "offset": -2.25,
  "big": 123456789012345678901234567890,
  "tags": ["board", "python", "tiny"],
  "pins": {"led": 13, "button": 7, "bus": {"sda": 4, "scl": 5, "speed": 400000}},
  "notes": "line one\\nline two\\t(tabbed) \\"quoted\\" \\u00e9",
  "matrix": [[1, 2, 3], [4, 5, 6], [7, 8, 9], []],
  "history": [
    {"when": 1, "what": "created", "by": {"name": "ada", "roles": ["admin", "dev"]}},
    {"when": 2, "what": "renamed", "by": {"name": "bob", "roles": []}},
    {"when": 3, "what": "tagged", "by": {"name": "cy", "roles": ["dev"]}}
  ],
  "empty": {}
}
"""

BAD = [
    '{"a": 1,}',
    '[1 2]',
    '{"a" 1}',
    '{1: 2}',
    '"unterminated',
    '[1, 2',
    '{"x": tru}',
    '"bad \\q escape"',
    '"\\u12g4"',
    '[1] 2',
    '-',
    '[' * 12 + ']' * 12,
    '',
]


def main():
    doc = loads(DOCUMENT)
    print(dumps(doc))
    print(dumps(doc, width=100))
    p = Printer(indent=4, width=60)
    out = p.format(doc["history"])
    print(out)
    print("folded:", p.lines_folded)
    again = loads(dumps(doc))
    print("round trip equal:", again == doc)
    again = loads(dumps(doc, width=0, indent=1))
    print("narrow round trip equal:", again == doc)
    print(stats(doc))
    print(doc["notes"])
    print(len(doc["notes"]), doc["big"] % 97, doc["big"] // 10 ** 20)
    for text in BAD:
        try:
            loads(text)
            print("accepted:", text)
        except JsonError as e:
            print("%-24s -> %s" % (text[:20], e))
    for v in (float("nan"), {1, 2}, object()):
        try:
            dumps(v)
        except (ValueError, TypeError) as e:
            print(type(e).__name__, str(e).split(":")[0])
    nested = []
    cursor = nested
    for i in range(6):
        nxt = [i]
        cursor.append(nxt)
        cursor = nxt
    print(dumps(nested, width=20))
    print(dumps({"k%d" % i: list(range(i)) for i in range(6)}, width=30))
    print(dumps(["\x01", "tab\there", "é€"]))


main()
