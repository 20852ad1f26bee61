// Numbers from text: integer and decimal literals, shared by int(), float(), complex() and
// the lexer. With a lexer given, errors are SyntaxErrors at the token's position.
#pragma once

#include <cstddef>

#include "py/obj.h"

struct ko_lexer_t;

// Consumes a 0x/0o/0b prefix (or marks a decimal with a leading zero as base 1) and returns
// the number of characters consumed; *base is updated.
size_t ko_parse_num_base(const char *str, size_t len, int *base);
// An int object from text in `base` (0 = from the prefix, else 2..36). Raises ValueError
// (SyntaxError with a lexer) for malformed text; may allocate a big int.
ko_obj_t ko_parse_num_integer(const char *str, size_t len, int base, ko_lexer_t *lex);
// A float, or a complex when the text ends in j/J (allow_imag) or force_complex. Raises
// ValueError "invalid syntax for number" (SyntaxError with a lexer).
ko_obj_t ko_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, ko_lexer_t *lex);
// Parses decimal digits with an optional fraction and exponent from [str, str + len) into
// *result. Returns the first character not consumed, or NULL for an incomplete exponent.
const char *ko_parse_float_internal(const char *str, size_t len, ko_float_t *result);
// x * 10^n in single precision (exact scaling by 2^n, then a power of five).
ko_float_t ko_decimal_exp(ko_float_t x, int n);
