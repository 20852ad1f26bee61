// Float formatting for single-precision floats.
#pragma once

#include <cstddef>

#include "py/obj.h"

// Precision that asks for the shortest text that reads back as the same float (repr).
#define KO_FLOAT_REPR_PREC (99)

// Formats f with printf-style `fmt` (e, E, f, F, g, G) and precision `prec` (< 0 for the
// default 6, KO_FLOAT_REPR_PREC for the shortest round-trip text) into buf (buf_size > 18
// bytes, NUL-terminated); `sign` is '+', ' ' or 0 (the character put before a non-negative
// number). Returns the text length including the sign. Allocates nothing.
int ko_format_float(ko_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);
