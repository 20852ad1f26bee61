// The native layer of the struct module: packed binary records described by a format string.
//
// A format is an optional order prefix ('@' native with alignment, the default; '<' little-
// endian; '>' and '!' big-endian; '=' native order without alignment, which is little-endian
// here) and fields: an optional decimal repeat count and one code of the typed value codec
// (py/binary.h), 's' (a byte string of `count` bytes) or 'x' (a pad byte). With '@' each value
// is aligned to its size from the record start; 's' is never aligned.
#pragma once

#include "py/obj.h"

// The size in bytes of a record of this format (a str). ValueError "bad typecode" for an
// unknown code or order; OverflowError when a count or the size does not fit a word.
size_t shared_modules_struct_calcsize(ko_obj_t fmt_in);

// Packs n_values values into [p, end): RuntimeError "Buffer too small" when the record does not
// fit, the codec's range and type errors for a value, ValueError "values length must be %d"
// when the count of values is not the count of fields (the values before it are written).
void shared_modules_struct_pack_into(ko_obj_t fmt_in, uint8_t *p, uint8_t *end, size_t n_values,
                                     const ko_obj_t *values);

// A new tuple of the values of one record at p. With exact_size the buffer must end with the
// record (RuntimeError "buffer size must match format"), else hold at least the record
// (RuntimeError "buffer too small"). Allocates the tuple and any bytes and big ints.
ko_obj_t shared_modules_struct_unpack_from(ko_obj_t fmt_in, uint8_t *p, uint8_t *end, bool exact_size);
