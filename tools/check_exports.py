#!/usr/bin/env python3
"""Fails if an object file of the interpreter core (py/) exports a symbol without a subsystem prefix.

Every external name of the interpreter core carries the prefix of its subsystem (ko_ for the
core, gc_ and m_ for the heap, qstr_, nlr_, ...); a file-local helper, function object or
table must be static. An unprefixed export is a name some other file could clash with, or
one the linker could merge with another's by mistake. Lists the defined external symbols of
each object file with nm (C++ names demangled) and prints those that match neither a prefix
nor one of the few unprefixed names other parts of the system call by that name. Objects
given that were not compiled from py/ (the library also holds modules, file systems and
libraries, with naming rules of their own) are passed over.
"""
import re
import subprocess
import sys

# Subsystem prefixes of the core library's objects.
PREFIXES = ("ko_", "gc_", "m_", "qstr_", "nlr_", "mpz_", "vstr_", "tlsf_", "port_", "scope_", "emit_",
            "timeutils_", "utf8_", "unichar_", "fw_", "str_", "background_callback_", "supervisor_", "serial_",
            "filesystem_", "autoreload_", "common_hal_", "shared_module_", "displayio_")
# Names the rest of the system uses as they are.
NAMES = {
    "decompress", "decompress_length",           # compressed messages
    "find_subbytes",                             # byte search shared by str, bytes and array
    "array_new",                                 # arrays of a typecode
    "array_bytearray_str_bytes_locals_table",    # the method table the buffer types share
    "raise_deinited_error",                      # hardware objects used after deinit()
}
# Symbols the compiler or the sanitizers define for their own use.
TOOL_RE = re.compile(r"^(__|_GLOBAL_|\.|guard variable|vtable|typeinfo)")


def exported(obj):
    out = subprocess.run(["nm", "-g", "--defined-only", "-C", obj], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) < 3:
            continue
        # "name(args)" for functions, "name" for data; a template's return type comes first.
        yield parts[2].split("(")[0].split()[-1]


def main():
    bad = []
    objs = [o for o in sys.argv[1:] if re.search(r"(^|[/\\])py[/\\]", o.replace("/./", "/"))]
    for obj in objs:
        for name in exported(obj):
            if TOOL_RE.match(name) or name in NAMES or name.startswith(PREFIXES):
                continue
            bad.append("%s: %s" % (obj, name))
    if bad:
        print("symbols exported without a subsystem prefix (make them static, or prefix them):")
        print("\n".join(sorted(set(bad))))
        sys.exit(1)
    print("%d object files of py/, no unprefixed exports" % len(objs))


if __name__ == "__main__":
    main()
