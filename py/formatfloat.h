// Float formatting and parsing helpers for single-precision floats.
#pragma once

#include <cstddef>

#include "py/obj.h"

// Formats f with printf-style `fmt` (e, E, f, F, g, G) and precision `prec` into buf
// (buf_size bytes, NUL-terminated); `sign` is '+', ' ' or 0. Returns the text length.
int ko_format_float(ko_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);
