# Records packed to binary and back with struct, and documents written and read with json.
# Each round checks that what came back equals what went in.
import json
import struct

RECORD = "<HhIbBq"


def make_records(n, r):
    return [(i & 0xFFFF, (i * 7 - 300) % 30000, (i * 2654435761 + r) & 0xFFFFFFFF, (i % 200) - 100, i & 0xFF,
             i * 1000003 - 2**33) for i in range(n)]


def struct_round(records):
    size = struct.calcsize(RECORD)
    buf = bytearray(size * len(records))
    for i, rec in enumerate(records):
        struct.pack_into(RECORD, buf, i * size, *rec)
    back = [struct.unpack_from(RECORD, buf, i * size) for i in range(len(records))]
    blobs = [struct.pack(">HH", a & 0xFFFF, b & 0xFFFF) for a, b, _, _, _, _ in records]
    pairs = [struct.unpack(">HH", b) for b in blobs]
    return back == records and all(p[0] == rec[0] for p, rec in zip(pairs, records))


def make_document(n, r):
    return {
        "name": "sensor-%d" % r,
        "ok": True,
        "missing": None,
        "readings": [{"t": i, "v": (i * 37 + r) % 1000, "tag": "x%dy" % (i % 17), "flags": [i % 2 == 0, None]}
                     for i in range(n)],
        "escaped": "line\nbreak \"quoted\" tab\t\u00e9",
        "big": 2**70 + r,
    }


def json_round(doc):
    text = json.dumps(doc)
    back = json.loads(text)
    compact = json.dumps(back, separators=(",", ":"))
    return back == doc and json.loads(compact) == doc and len(compact) < len(text)


def work(rounds):
    ok = 0
    for r in range(rounds):
        ok += struct_round(make_records(200, r))
        ok += json_round(make_document(60, r))
    return ok


n = 1500
result = work(n)
if result != 2 * n:
    raise SystemExit("round trip failed: %d of %d" % (result, 2 * n))
print(result)
