# json where this system and CPython agree: valid documents in, ASCII text and integers out.
import io
import json

DOCS = [
    '[1, 2, -3, true, false, null]', '{"a": [1, {"b": 2}], "c": {}}', '[]', '{}', '"plain"', '  7  ',
    '-0', '123456789012345678901234567890', '[-98765432109876543210]', '[0.5, -2.25, 1e2, 1E-1, 2.5e+1]',
    r'"\" \\ \/ \b \f \n \r \t"', r'"\u00e9\u4e2d\u0041"', r'"\ud83d\ude00 \uD834\uDD1E"',
    '"\u00e9 raw UTF-8"', '\t\n\r [1,\n2 ]\n', '{"nested": [[[[["deep"]]]]]}', '[[], {}, [{}]]',
    '{"k": 1, "k": 2}', '"\\u0000"',
]


def show(v):
    # Dicts here keep their hash-table order, not insertion order: print them sorted.
    if isinstance(v, dict):
        return "{" + ", ".join("%r: %s" % (k, show(v[k])) for k in sorted(v)) + "}"
    if isinstance(v, list):
        return "[" + ", ".join(show(x) for x in v) + "]"
    return repr(v)


for doc in DOCS:
    print(show(json.loads(doc)), show(json.loads(doc.encode())))

VALUES = [
    None, True, False, 0, -5, 2**70, "", "text", 'quote " back \\ ctl \n\t\x01', [], {}, [1, [2, [3]]],
    (1, 2), {"a": (1, 2)}, {"b": None}, {"x": [True, False]}, [{"k": "v"}, -1],
]
for v in VALUES:
    print(json.dumps(v), json.dumps(v, separators=(",", ":")), json.dumps(v, separators=[" , ", " : "]))

s = io.StringIO()
json.dump({"stream": [1, 2]}, s)
print(s.getvalue())
print(json.load(io.StringIO('{"from": "stream"}')), json.load(io.BytesIO(b'[1, "bytes"]')))
print(json.loads(bytearray(b'{"a": 1}')), json.loads(b' [2] '))
