#!/usr/bin/env python3
"""Compresses every message text of the sources.

Finds each KO_ERROR_TEXT("...") in the sources (adjacent literals are joined, as the
compiler joins them), turns every "\\n" into "\\r\\n" and encodes the texts with one canonical
Huffman code over a symbol alphabet of characters, frequent words and references to
read-only interned strings:

  symbol 1         the next 11 bits are a qstr number whose text is inserted
  symbols 128-218  word (symbol - 128) of the word table; a word's bytes are symbols again
  other symbols    a code point below 256, appended as UTF-8

A compressed message is its decoded length in bytes (one byte, at most 255), then the
codes, most significant bit first, padded with zero bits to a whole byte. Codes are 2 to
13 bits long; the decoder tables are `lengths` (13 bytes: lengths[i] counts the codes of
i + 1 bits; lengths[0] is always 0), `values` (the symbols in canonical order),
`wlencount` (10 bytes: wlencount[k] counts the words of k + 2 bytes) and `words` (the
words back to back, shortest first).

Outputs (each rewritten only when its contents change):
  errtext.generated.h  the sizes and the compile-time index {hash, offset, qstr refs,
                       text} sorted by hash, which KO_ERROR_TEXT searches; also the list
                       of all source texts for the tests
  errtext_data.cpp     the decoder tables and the pool of compressed messages

Compression runs only when the set of texts or of usable qstrs changed; the digest of
both is kept in the generated header.
"""
import argparse
import hashlib
import heapq
import math
import os
import re
import sys
from collections import Counter

VERSION = "1"
SOURCE_EXTS = (".c", ".cpp", ".h", ".hpp", ".inc")
MAX_CODE_BITS = 13
MAX_WORDS = 91
WORD_MIN, WORD_MAX = 2, 11
MAX_WORD_DEPTH = 4  # words inside words; the decoder allows more
QSTR_BITS = 11
QSTR_LIMIT = 1 << QSTR_BITS
QSTR_MIN_LEN = 3


def fail(msg):
    sys.exit("gen_messages: " + msg)


# ---------------------------------------------------------------------------
# Reading C++ sources: comments are skipped, string literals decoded.

SIMPLE_ESCAPES = {"n": 10, "t": 9, "r": 13, "a": 7, "b": 8, "f": 12, "v": 11,
                  "\\": 92, "'": 39, '"': 34, "?": 63}


def decode_literal_body(body, where):
    """Decodes the inside of a C string literal into bytes."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        i += 1
        e = body[i]
        if e in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[e])
            i += 1
        elif e in "01234567":
            j = i
            while j < len(body) and j < i + 3 and body[j] in "01234567":
                j += 1
            out.append(int(body[i:j], 8) & 0xFF)
            i = j
        elif e == "x":
            j = i + 1
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(body[i + 1:j], 16) & 0xFF)
            i = j
        elif e in "uU":
            n = 4 if e == "u" else 8
            out += chr(int(body[i + 1:i + 1 + n], 16)).encode("utf-8")
            i += 1 + n
        else:
            fail("%s: unknown escape \\%s" % (where, e))
    return bytes(out)


def tokens(src):
    """Yields ('id', name), ('str', body), ('punct', ch) tokens, skipping comments and
    character literals."""
    i, n = 0, len(src)
    while i < n:
        c = src[i]
        if c in " \t\r\n":
            i += 1
        elif src.startswith("//", i):
            j = src.find("\n", i)
            i = n if j < 0 else j
        elif src.startswith("/*", i):
            j = src.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif c.isdigit():
            # A number, with C++ digit separators (1'000), which are not character literals.
            j = i + 1
            while j < n and (src[j].isalnum() or src[j] in "._'"):
                j += 1
            i = j
        elif c == 'R' and src.startswith('R"', i):
            # A raw string: R"delim( ... )delim"; never a message, but must not derail the scan.
            open_paren = src.find("(", i + 2)
            delim = src[i + 2:open_paren]
            j = src.find(")" + delim + '"', open_paren)
            i = n if j < 0 or open_paren < 0 else j + len(delim) + 2
        elif c == '"':
            j = i + 1
            while j < n and src[j] != '"':
                j += 2 if src[j] == "\\" else 1
            yield ("str", src[i + 1:j])
            i = j + 1
        elif c == "'":
            j = i + 1
            while j < n and src[j] != "'":
                j += 2 if src[j] == "\\" else 1
            i = j + 1
        elif c.isalpha() or c == "_":
            j = i + 1
            while j < n and (src[j].isalnum() or src[j] == "_"):
                j += 1
            yield ("id", src[i:j])
            i = j
        else:
            yield ("punct", c)
            i += 1


def scan_file(path, texts):
    with open(path, encoding="utf-8", errors="replace") as f:
        src = f.read()
    if "KO_ERROR_TEXT" not in src:
        return
    toks = list(tokens(src))
    for k, (kind, val) in enumerate(toks):
        if kind != "id" or val != "KO_ERROR_TEXT":
            continue
        if k + 1 >= len(toks) or toks[k + 1] != ("punct", "("):
            continue
        j = k + 2
        parts = []
        while j < len(toks) and toks[j][0] == "str":
            parts.append(decode_literal_body(toks[j][1], path))
            j += 1
        # Only a literal argument is a message (the macro's own definition is not).
        if parts and j < len(toks) and toks[j] == ("punct", ")"):
            raw = b"".join(parts)
            try:
                texts.add(raw.decode("utf-8"))
            except UnicodeDecodeError:
                fail("%s: message is not UTF-8: %r" % (path, raw))


def scan_sources(root, paths):
    texts = set()
    for p in paths:
        full = os.path.join(root, p)
        if os.path.isfile(full):
            scan_file(full, texts)
            continue
        for dirpath, dirs, fnames in os.walk(full):
            dirs.sort()
            for fn in sorted(fnames):
                if fn.endswith(SOURCE_EXTS):
                    scan_file(os.path.join(dirpath, fn), texts)
    return texts


def read_qstrs(pools_path, defs_path):
    """Returns the read-only qstr texts by number, from the generated pools."""
    with open(pools_path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    strings = []
    for line in lines:
        m = re.match(r'^        "(.*)",$', line)
        if m:
            strings.append(decode_literal_body(m.group(1), pools_path).decode("utf-8"))
    with open(defs_path, encoding="utf-8") as f:
        m = re.search(r"KO_QSTRnumber_of = (\d+)", f.read())
    if not m or int(m.group(1)) != len(strings):
        fail("cannot read the qstr pools in %s" % pools_path)
    return strings


# ---------------------------------------------------------------------------
# The compressor.

def is_word_char(sym):
    return sym < 128 and (chr(sym).isalnum() or sym == ord("_"))


def check_text(text):
    enc = text.encode("utf-8")
    if len(enc) > 255:
        fail("message longer than 255 bytes: %r" % text)
    for ch in text:
        o = ord(ch)
        if o < 2 or o >= 256 or 128 <= o <= 218:
            fail("message has a character the message code cannot hold (U+%04X): %r" % (o, text))


def expand(sym, words):
    """The text of one symbol (a character or a word)."""
    if 128 <= sym <= 218:
        return "".join(expand(s, words) for s in words[sym - 128])
    return chr(sym)


def word_depth(sym, words):
    if 128 <= sym <= 218:
        return 1 + max(word_depth(s, words) for s in words[sym - 128])
    return 0


def token_starts(seq):
    """Positions where a token starts: runs of word characters are one token, every other
    symbol (punctuation, space, a word) a token of its own."""
    starts = []
    for i, s in enumerate(seq):
        if i == 0 or not (is_word_char(s) and is_word_char(seq[i - 1])):
            starts.append(i)
    return starts


def candidates(seq):
    out = Counter()
    for i in token_starts(seq):
        for L in range(WORD_MIN, WORD_MAX + 1):
            if i + L > len(seq):
                break
            out[tuple(seq[i:i + L])] += 1
    return out


def replace_word(seq, cand, sym):
    L = len(cand)
    starts = set(token_starts(seq))
    out = []
    i = 0
    while i < len(seq):
        if i in starts and tuple(seq[i:i + L]) == cand:
            out.append(sym)
            i += L
        else:
            out.append(seq[i])
            i += 1
    return out


def choose_words(msgs):
    """Greedy choice of up to 91 words by estimated bits saved, each time counting again on
    the texts with the words chosen so far."""
    chars = Counter(s for m in msgs for s in m)
    total = sum(chars.values()) or 1
    cost = {s: -math.log2(n / total) for s, n in chars.items()}
    words = []
    per_msg = [candidates(m) for m in msgs]
    counts = Counter()
    where = {}
    for k, c in enumerate(per_msg):
        counts.update(c)
        for cand in c:
            where.setdefault(cand, set()).add(k)

    def score(cand):
        n = counts.get(cand, 0)
        if n < 2:
            return -1.0
        if max(word_depth(s, words) for s in cand) >= MAX_WORD_DEPTH:
            return -1.0
        plain = sum(cost.get(s, 8.0) for s in cand)
        return n * (plain - math.log2(total / n)) - 8 * (len(cand) + 1)

    heap = [(-score(c), c) for c in counts]
    heapq.heapify(heap)
    while heap and len(words) < MAX_WORDS:
        neg, cand = heapq.heappop(heap)
        current = score(cand)
        if current <= 0:
            if -neg <= 0:
                break
            continue
        if abs(current + neg) > 1e-9:
            continue  # stale; a fresh entry was pushed when its count changed
        sym = 128 + len(words)
        words.append(list(cand))
        cost[sym] = math.log2(total / counts[cand])
        touched = set()
        for k in sorted(where.get(cand, ())):
            old = per_msg[k]
            msgs[k] = replace_word(msgs[k], cand, sym)
            new = candidates(msgs[k])
            per_msg[k] = new
            for c in set(old) | set(new):
                d = new.get(c, 0) - old.get(c, 0)
                if d:
                    counts[c] += d
                    touched.add(c)
                if c in new:
                    where.setdefault(c, set()).add(k)
                else:
                    where.get(c, set()).discard(k)
        for c in touched:
            s = score(c)
            if s > 0:
                heapq.heappush(heap, (-s, c))
    return words


def huffman_lengths(freqs):
    """Code lengths of an optimal prefix code limited to 13 bits (package-merge), with no
    1-bit codes (the decoder never reads lengths[0])."""
    syms = sorted(freqs, key=lambda s: (freqs[s], s))
    if not syms:
        return {}
    if len(syms) == 1:
        return {syms[0]: 2}
    if len(syms) > (1 << MAX_CODE_BITS):
        fail("too many symbols")
    leaves = [(freqs[s], [s]) for s in syms]
    level = list(leaves)
    for _ in range(MAX_CODE_BITS - 1):
        merged = [(level[i][0] + level[i + 1][0], level[i][1] + level[i + 1][1])
                  for i in range(0, len(level) - 1, 2)]
        level = sorted(leaves + merged, key=lambda x: x[0])
    lengths = Counter()
    for _w, items in level[:2 * len(syms) - 2]:
        for s in items:
            lengths[s] += 1
    return {s: max(2, lengths[s]) for s in syms}


def canonical(lengths):
    """The `lengths` table, the `values` table and the code of each symbol."""
    order = sorted(lengths, key=lambda s: (lengths[s], s))
    table = [0] * MAX_CODE_BITS
    for s in order:
        table[lengths[s] - 1] += 1
    codes = {}
    code = 0
    prev_len = 0
    for s in order:
        code <<= lengths[s] - prev_len
        prev_len = lengths[s]
        codes[s] = (code, lengths[s])
        code += 1
    return table, order, codes


def apply_qstrs(seq, qstr_by_text, max_qlen, costs, esc_cost):
    """Cheapest encoding of seq where runs of characters may become qstr references (a
    dynamic programme over each position). References are ('q', number) tuples."""
    n = len(seq)
    best = [0.0] * (n + 1)
    choice = [None] * (n + 1)
    for i in range(n - 1, -1, -1):
        s = seq[i]
        best[i] = costs.get(s, 16.0) + best[i + 1]
        choice[i] = None
        if isinstance(s, int) and s < 128 or 219 <= s < 256:
            text = []
            for j in range(i, min(n, i + max_qlen)):
                t = seq[j]
                if not isinstance(t, int) or 128 <= t <= 218:
                    break
                text.append(chr(t))
                L = j - i + 1
                if L >= QSTR_MIN_LEN:
                    q = qstr_by_text.get("".join(text))
                    if q is not None and esc_cost + best[j + 1] < best[i]:
                        best[i] = esc_cost + best[j + 1]
                        choice[i] = (q, L)
    out = []
    i = 0
    while i < n:
        if choice[i] is not None:
            out.append(("q", choice[i][0]))
            i += choice[i][1]
        else:
            out.append(seq[i])
            i += 1
    return out


def compress(texts, qstrs):
    coded = [t.replace("\n", "\r\n") for t in texts]
    for t in coded:
        check_text(t)
    msgs = [[ord(c) for c in t] for t in coded]
    words = choose_words(msgs)

    # Words are numbered shortest first, as the decoder's table is grouped by length.
    order = sorted(range(len(words)), key=lambda k: (len(words[k]), k))
    remap = {128 + old: 128 + new for new, old in enumerate(order)}

    def rm(seq):
        return [remap.get(s, s) for s in seq]

    words = [rm(words[k]) for k in order]
    msgs = [rm(m) for m in msgs]

    qstr_by_text = {}
    for q in range(2, min(len(qstrs), QSTR_LIMIT)):
        t = qstrs[q]
        if len(t) >= QSTR_MIN_LEN and t not in qstr_by_text and all(
                ord(c) < 128 or 219 <= ord(c) < 256 for c in t):
            qstr_by_text[t] = q
    max_qlen = max((len(t) for t in qstr_by_text), default=0)

    # Two rounds: the cost of a reference depends on how often references are used.
    streams = msgs
    esc_cost = 6.0 + QSTR_BITS
    lengths = {}
    for _round in range(2):
        freqs = Counter(s for m in streams for s in m if isinstance(s, int))
        freqs[1] += sum(1 for m in streams for s in m if isinstance(s, tuple))
        if freqs[1] == 0:
            del freqs[1]
        lengths = huffman_lengths(freqs)
        costs = {s: float(L) for s, L in lengths.items()}
        if 1 in lengths:
            esc_cost = lengths[1] + QSTR_BITS
        streams = [apply_qstrs(m, qstr_by_text, max_qlen, costs, esc_cost) for m in msgs]
    freqs = Counter(s for m in streams for s in m if isinstance(s, int))
    refs = sum(1 for m in streams for s in m if isinstance(s, tuple))
    if refs:
        freqs[1] += refs
    lengths = huffman_lengths(freqs)
    table, values, codes = canonical(lengths)

    pool = bytearray()
    offsets = []
    nrefs = []
    for text, stream in zip(coded, streams):
        offsets.append(len(pool))
        bits = []
        decoded = []
        for s in stream:
            if isinstance(s, tuple):
                code, L = codes[1]
                bits.append((code, L))
                bits.append((s[1], QSTR_BITS))
                decoded.append(qstrs[s[1]])
            else:
                bits.append(codes[s])
                decoded.append(expand(s, words))
        if "".join(decoded) != text:
            fail("internal error: %r encodes as %r" % (text, "".join(decoded)))
        acc = 0
        nbits = 0
        body = bytearray()
        for code, L in bits:
            acc = (acc << L) | code
            nbits += L
            while nbits >= 8:
                nbits -= 8
                body.append((acc >> nbits) & 0xFF)
        if nbits:
            body.append((acc << (8 - nbits)) & 0xFF)
        pool.append(len(text.encode("utf-8")))
        pool += body
        nrefs.append(sum(1 for s in stream if isinstance(s, tuple)))

    wlencount = [0] * (WORD_MAX - WORD_MIN + 1)
    word_bytes = bytearray()
    for w in words:
        wlencount[len(w) - WORD_MIN] += 1
        word_bytes += bytes(w)
    return {
        "lengths": table, "values": values, "wlencount": wlencount, "words": bytes(word_bytes),
        "pool": bytes(pool), "offsets": offsets, "nrefs": nrefs,
        "raw": sum(len(t.encode("utf-8")) + 1 for t in texts),
    }


# ---------------------------------------------------------------------------
# Output.

def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def c_string(s):
    out = []
    for b in s.encode("utf-8"):
        c = chr(b)
        if c in '"\\':
            out.append("\\" + c)
        elif 32 <= b < 127 and c != "?":
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def byte_rows(data, indent="    "):
    rows = []
    for i in range(0, len(data), 20):
        rows.append(indent + ", ".join(str(b) for b in data[i:i + 20]) + ",")
    return rows


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--quiet", action="store_true")
    ap.add_argument("paths", nargs="*")
    args = ap.parse_args()

    texts = sorted(scan_sources(args.root, args.paths), key=lambda t: t.encode("utf-8"))
    qstrs = read_qstrs(os.path.join(args.out, "qstr_pools.cpp"),
                       os.path.join(args.out, "qstrdefs.generated.h"))
    header_path = os.path.join(args.out, "errtext.generated.h")
    data_path = os.path.join(args.out, "errtext_data.cpp")

    digest = hashlib.sha256()
    digest.update(VERSION.encode())
    digest.update(open(os.path.abspath(__file__), "rb").read())
    for t in texts:
        digest.update(t.encode("utf-8") + b"\0")
    digest.update(b"\1")
    for q in qstrs[:QSTR_LIMIT]:
        digest.update(q.encode("utf-8") + b"\0")
    digest = digest.hexdigest()[:32]
    stamp_line = "// input digest %s" % digest
    if os.path.exists(header_path) and os.path.exists(data_path):
        with open(header_path, encoding="utf-8") as f:
            if stamp_line in f.read(4096):
                return

    if not texts:
        texts = [""]  # keeps every table non-empty
    r = compress(texts, qstrs)
    packed = len(r["pool"]) + MAX_CODE_BITS + len(r["values"]) + len(r["wlencount"]) + len(r["words"])
    summary = "%d messages: %d bytes of text, %d compressed (%d texts + %d tables)" % (
        len(texts), r["raw"], packed, len(r["pool"]), packed - len(r["pool"]))
    if not args.quiet:
        print("gen_messages: " + summary)

    index = sorted(zip((fnv1a(t.encode("utf-8")) for t in texts), r["offsets"], r["nrefs"], texts))
    h = ["// Generated by tools/gen_messages.py: the index of the compressed message texts.",
         stamp_line,
         "// " + summary,
         "#pragma once",
         "",
         "#define KO_ERRTEXT_COUNT %d" % len(texts),
         "#define KO_ERRTEXT_POOL_LEN %d" % len(r["pool"]),
         "#define KO_ERRTEXT_VALUES_LEN %d" % len(r["values"]),
         "#define KO_ERRTEXT_WORDS_LEN %d" % max(1, len(r["words"])),
         "",
         "// {hash of the source text, offset in the pool, qstr references, source text}",
         "inline constexpr ko_errtext_index_entry_t ko_errtext_index[KO_ERRTEXT_COUNT] = {"]
    for hv, off, nref, t in index:
        h.append("    {0x%08xu, %du, %d, %s}," % (hv, off, nref, c_string(t)))
    h.append("};")
    h.append("")

    c = ["// Generated by tools/gen_messages.py: the compressed message texts and their decoder tables.",
         '#include "py/errtext.h"',
         "",
         "const ko_errtext_tables_t ko_errtext_tables = {",
         "    {" + ", ".join(str(b) for b in r["lengths"]) + "},",
         "    {" + ", ".join(str(b) for b in r["wlencount"]) + "},",
         "    {"]
    c += byte_rows(r["values"], "        ")
    c.append("    },")
    c.append("    {")
    c += byte_rows(r["words"] or b"\0", "        ")
    c.append("    },")
    c.append("};")
    c.append("")
    c.append("const ko_rom_error_text_s ko_errtext_pool[KO_ERRTEXT_POOL_LEN] = {")
    c += byte_rows(r["pool"])
    c.append("};")
    c.append("")
    write_if_changed(data_path, "\n".join(c))
    write_if_changed(header_path, "\n".join(h))


if __name__ == "__main__":
    main()
