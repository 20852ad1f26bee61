// Integers: small ints packed in the word and big ints (ko_obj_int_t over an mpz).
#pragma once

#include "py/obj.h"

// Text of an int in `base`: "-" for a negative number, then `prefix` (NUL-terminated, may
// be empty; the printer passes the sign of a non-negative number and the base prefix there),
// then the digits in case `base_char` ('a' or 'A'), grouped by `comma` (0 for none, else ','
// or '_') every three digits (every four for bases 2, 8 and 16 with '_'). Uses *buf (of
// *buf_size bytes) if large enough, else allocates a new buffer on the heap and updates
// *buf/*buf_size (the caller frees it). Returns the start of the text and its length in
// *fmt_size.
char *ko_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ko_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma);
