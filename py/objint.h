// Integers: small ints packed in the word and big ints (ko_obj_int_t over an mpz).
#pragma once

#include "py/obj.h"

// Text of an int in `base` with an optional prefix, digit case `base_char` ('a' or 'A') and
// grouping character `comma` (0 for none). Uses *buf (of *buf_size bytes) if large enough,
// else allocates a new buffer on the heap and updates *buf/*buf_size. Returns the start of
// the text and its length in *fmt_size.
char *ko_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ko_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma);
