#!/usr/bin/env python3
"""Generates the read-only interned-string (qstr) pools.

The static pool (numbers 0 to 216) is fixed by tools/qstr_static.txt because precompiled
files refer to it by number. The main pool holds every other name the sources use, written
as KO_QSTR_<identifier>, plus the strings listed in tools/qstr_extra.txt; it is sorted in
byte order so that lookups can binary-search it.

Strings that are not identifiers get an identifier by escaping each special character as
_<name>_ (so "<module>" is KO_QSTR__lt_module_gt_ and "utf-8" is KO_QSTR_utf_dash_8); such
strings must be listed in one of the two text files, because an identifier in the sources is
otherwise taken literally.

Outputs (rewritten only when their contents change):
  qstrdefs.generated.h  the enumeration KO_QSTR_* and KO_QSTRnumber_of
  qstr_pools.cpp        the two read-only pools
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

ESCAPES = {
    " ": "space", "!": "bang", '"': "dquote", "#": "hash", "%": "percent", "&": "amp",
    "'": "squot", "(": "paren_open", ")": "paren_close", "*": "star", "+": "plus",
    ",": "comma", "-": "dash", ".": "dot", "/": "slash", ":": "colon", ";": "semicolon",
    "<": "lt", "=": "equals", ">": "gt", "?": "question", "@": "at", "[": "bracket_open",
    "\\": "backslash", "]": "bracket_close", "^": "caret", "`": "backquote",
    "{": "brace_open", "|": "pipe", "}": "brace_close", "~": "tilde", "\n": "newline",
}

SOURCE_EXTS = (".c", ".cpp", ".h", ".hpp", ".inc")
NAME_RE = re.compile(r"\bKO_QSTR_(\w*)")
# Definitions that paste KO_QSTR_<name> together from their first argument.
PASTED_NAME_RE = re.compile(r"(?<!define )\bKO_DEFINE_EXCEPTION\(\s*(\w+)")


def compute_hash(data: bytes) -> int:
    h = 5381
    for b in data:
        h = ((h * 33) ^ b) & 0xFFFFFFFF
    h &= 0xFF
    return h if h else 1


def ident_of(s: str) -> str:
    out = []
    for ch in s:
        if ch.isalnum() and ch.isascii() or ch == "_":
            out.append(ch)
        elif ch in ESCAPES:
            out.append("_" + ESCAPES[ch] + "_")
        else:
            out.append("_0x%02x_" % ord(ch))
    return "".join(out)


def read_list(path):
    items = []
    if not os.path.exists(path):
        return items
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            items.append(line.encode("utf-8").decode("unicode_escape"))
    return items


def scan_sources(root, paths):
    names = set()
    for p in paths:
        full = os.path.join(root, p)
        files = []
        if os.path.isfile(full):
            files.append(full)
        else:
            for dirpath, _dirs, fnames in os.walk(full):
                for fn in fnames:
                    if fn.endswith(SOURCE_EXTS):
                        files.append(os.path.join(dirpath, fn))
        for fn in files:
            with open(fn, encoding="utf-8", errors="replace") as f:
                text = f.read()
                for m in NAME_RE.finditer(text):
                    names.add(m.group(1))
                for m in PASTED_NAME_RE.finditer(text):
                    names.add(m.group(1))
    return names


def c_string(s: bytes) -> str:
    out = []
    for b in s:
        c = chr(b)
        if c in '"\\':
            out.append("\\" + c)
        elif 32 <= b < 127 and c != "?":
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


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
    ap.add_argument("paths", nargs="*")
    args = ap.parse_args()

    static = read_list(os.path.join(HERE, "qstr_static.txt"))
    if len(static) != 215:
        sys.exit("gen_qstr: the static pool must list 215 names, found %d" % len(static))
    extra = read_list(os.path.join(HERE, "qstr_extra.txt"))

    special = {}
    for s in static + extra:
        special[ident_of(s)] = s

    used = scan_sources(args.root, args.paths)
    strings = set(extra)
    for ident in used:
        if ident == "":
            continue
        strings.add(special.get(ident, ident))
    static_set = set(static)
    main_pool = sorted((s for s in strings if s not in static_set and s != ""),
                       key=lambda s: s.encode("utf-8"))
    for s in main_pool:
        if len(s.encode("utf-8")) > 255:
            sys.exit("gen_qstr: name too long: %r" % s)

    all_strings = ["", ""] + static + main_pool  # 0 = null, 1 = empty
    idents = ["null", ""] + [ident_of(s) for s in static + main_pool]
    if len(set(idents)) != len(idents):
        sys.exit("gen_qstr: two names escape to the same identifier")

    h = ["// Generated by tools/gen_qstr.py: the read-only interned strings.",
         "#pragma once",
         "",
         "enum : unsigned {"]
    h.append("    KO_QSTRnull = 0,")
    h.append("    KO_QSTR_ = 1,")
    for i, ident in enumerate(idents[2:], start=2):
        h.append("    KO_QSTR_%s = %d," % (ident, i))
    h.append("    KO_QSTRnumber_of = %d," % len(all_strings))
    h.append("};")
    h.append("")
    h.append("#define KO_QSTR_STATIC_POOL_LEN %d" % (2 + len(static)))
    h.append("#define KO_QSTR_MAIN_POOL_LEN %d" % len(main_pool))
    h.append("")
    write_if_changed(os.path.join(args.out, "qstrdefs.generated.h"), "\n".join(h))

    def pool(name, first, strings_, prev, total_prev, is_sorted):
        enc = [s.encode("utf-8") for s in strings_]
        lines = []
        lines.append("static const qstr_hash_t %s_hashes[] = {" % name)
        for i in range(0, len(enc), 16):
            lines.append("    " + ", ".join(str(compute_hash(e) if (first + i + j) != 0 else 0)
                                          for j, e in enumerate(enc[i:i + 16])) + ",")
        lines.append("};")
        lines.append("static const qstr_len_t %s_lengths[] = {" % name)
        for i in range(0, len(enc), 16):
            lines.append("    " + ", ".join(str(len(e)) for e in enc[i:i + 16]) + ",")
        lines.append("};")
        lines.append("extern const qstr_pool_t %s;" % name)
        lines.append("const qstr_pool_t %s = {" % name)
        lines.append("    %s, %d, %d, 10, %d, %s_hashes, %s_lengths," %
                     (prev, total_prev, 1 if is_sorted else 0, len(enc), name, name))
        lines.append("    {")
        for e in enc:
            lines.append("        %s," % c_string(e))
        lines.append("    },")
        lines.append("};")
        return lines

    c = ["// Generated by tools/gen_qstr.py: the read-only interned-string pools.",
         '#include "py/qstr.h"',
         ""]
    c += pool("ko_qstr_static_pool", 0, all_strings[:2 + len(static)], "nullptr", 0, False)
    c.append("")
    # The static pool keeps its fixed order; this index lists its entries (from 2 on) in byte
    # order so that lookups can binary-search it too.
    order = sorted(range(2, 2 + len(static)), key=lambda i: all_strings[i].encode("utf-8"))
    # For each hash byte, bit (length % 32) is set when a read-only string has that hash and a
    # length congruent to it: most texts that are not interned are rejected without a search.
    bits = [0] * 256
    for i, st in enumerate(all_strings[1:], start=1):
        e = st.encode("utf-8")
        bits[compute_hash(e)] |= 1 << (len(e) % 32)
    c.append("extern const uint32_t ko_qstr_rom_hash_len_bits[256];")
    c.append("const uint32_t ko_qstr_rom_hash_len_bits[256] = {")
    for i in range(0, 256, 8):
        c.append("    " + ", ".join("0x%08x" % b for b in bits[i:i + 8]) + ",")
    c.append("};")
    c.append("extern const uint8_t ko_qstr_static_pool_sorted[];")
    c.append("const uint8_t ko_qstr_static_pool_sorted[%d] = {" % len(order))
    for i in range(0, len(order), 16):
        c.append("    " + ", ".join(str(x) for x in order[i:i + 16]) + ",")
    c.append("};")
    c.append("")
    c += pool("ko_qstr_const_pool", 2 + len(static), main_pool, "&ko_qstr_static_pool",
              2 + len(static), True)
    c.append("")
    write_if_changed(os.path.join(args.out, "qstr_pools.cpp"), "\n".join(c))


if __name__ == "__main__":
    main()
