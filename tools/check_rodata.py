#!/usr/bin/env python3
"""Fails if a core object file needs start-up code for its read-only tables.

Read-only tables (types, module and method tables, interned strings) must be constant
data: a table that needs code to build it at start-up lands in RAM and costs boot time.
Checks every object file for C++ dynamic initialisers and, unless --sanitized is given
(sanitizer instrumentation moves globals into writable sections and adds its own start-up
code), that type objects, locals tables and qstr pools sit in a read-only section.
"""
import re
import subprocess
import sys

TABLE_RE = re.compile(r"^(ko_type_\w+|\w+_locals_(table|dict)|ko_qstr_\w+_pool|ko_module_\w+)$")

args = sys.argv[1:]
sanitized = "--sanitized" in args
objs = [a for a in args if a != "--sanitized"]
bad = []
for obj in objs:
    headers = subprocess.run(["objdump", "-h", obj], capture_output=True, text=True).stdout
    syms = subprocess.run(["objdump", "-t", obj], capture_output=True, text=True).stdout
    sections = re.findall(r"^\s*\d+\s+(\S+)", headers, re.M)
    for sec in sections:
        # .init_array.00099 is the sanitizer's own start-up hook.
        if (sec.startswith(".init_array") and sec != ".init_array.00099") or sec == ".ctors":
            bad.append("%s: section %s" % (obj, sec))
    for line in syms.splitlines():
        parts = line.split()
        if not parts:
            continue
        name = parts[-1]
        if name.startswith("_GLOBAL__sub_I_") and not sanitized:
            bad.append("%s: initialiser %s" % (obj, name))
        if not sanitized and TABLE_RE.match(name) and len(parts) >= 4:
            sec = parts[-3] if parts[-3].startswith(".") else parts[-2]
            if sec in (".data", ".bss") or sec.startswith(".data.") or sec.startswith(".bss."):
                bad.append("%s: table %s is in %s" % (obj, name, sec))
if bad:
    print("start-up initialisers or writable tables:")
    for b in bad:
        print("  " + b)
    sys.exit(1)
print("%d object files, tables all read-only" % len(objs))
