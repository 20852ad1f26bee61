// Precompiled modules (.kor files): a module's qstr table, constant objects and raw-code tree
// in a compact serial form.
//
// Layout (uint is the variable-length unsigned integer of py/bc.h):
//   'F', version 6, features (bits 0-1 sub-version, bits 2-7 native architecture, 0 = none),
//   small-int bits of the producer (at most 31)
//   uint n_qstr, uint n_obj
//   n_qstr entries: uint v; odd v names static qstr v >> 1, even v is followed by v >> 1 bytes
//     of text and one ignored byte
//   n_obj objects: a type byte (1 None, 2 False, 3 True, 4 Ellipsis, 5 str, 6 bytes, 7 int,
//     8 float, 9 complex, 10 tuple) and its data (uint length and bytes, plus an ignored byte
//     for str and bytes; decimal text for numbers; uint count and objects for tuples)
//   the module's raw code: uint (length << 3 | has_children << 2 | kind 0), the code block,
//     then if it has children a uint count and the children, recursively.
#pragma once

#include "py/obj.h"
#include "py/rawcode.h"
#include "py/reader.h"
#include "py/vstr.h"

#define KO_PERSISTENT_MAGIC ('F')
#define KO_PERSISTENT_FOREIGN_MAGIC ('K')
#define KO_PERSISTENT_VERSION (6)
#define KO_PERSISTENT_SMALL_INT_BITS (31)

// Reads a precompiled module from `reader` into `cm`, whose context the caller has allocated
// (its module part is kept; the tables are attached). Closes the reader in every case.
// Raises ValueError for a file that is not a compatible, well-formed .kor file (wrong header,
// "native code in .kor unsupported", truncated data, counts or operands that do not match
// the tables, code blocks whose structure is broken), MemoryError when out of memory. Never
// reads past the end of the input.
void ko_raw_code_load(ko_reader_t *reader, ko_compiled_module_t *cm);
// The same from a file of the virtual file system.
void ko_raw_code_load_file(qstr filename, ko_compiled_module_t *cm);
// The same from `len` bytes in memory (not copied; the caller keeps them alive).
void ko_raw_code_load_mem(const uint8_t *buf, size_t len, ko_compiled_module_t *cm);

// Appends the .kor form of a compiled module to `out`. Raises ValueError for a constant that
// cannot be written (a complex number with a real part, or an object of another type).
void ko_raw_code_save(const ko_compiled_module_t *cm, vstr_t *out);
