// Integers: small ints packed in the value word (31-bit signed) and big ints, heap records
// ko_obj_int_t over an mpz magnitude. Every operation on big ints demotes its result to a
// small int whenever the value fits, so a big int object never holds a small value.
#pragma once

#include "py/obj.h"
#include "py/mpz.h"

struct ko_obj_int_t {
    ko_obj_base_t base;
    mpz_t mpz;  // its digits are a separate, unscanned heap block
};

// A new big int object holding zero (to be filled in by the caller). Allocates.
ko_obj_int_t *ko_obj_int_new_mpz(void);
// The int object for an mpz temporary: a small int when it fits (freeing the digits),
// else a new big int that takes over the digits. Allocates.
ko_obj_t ko_obj_int_from_mpz(mpz_t *z);

// Text of an int in `base`: "-" for a negative number, then `prefix` (NUL-terminated, may
// be empty; the printer passes the sign of a non-negative number and the base prefix there),
// then the digits in case `base_char` ('a' or 'A'), grouped by `comma` (0 for none, else ','
// or '_') every three digits (every four for bases 2, 8 and 16 with '_'). Uses *buf (of
// *buf_size bytes) if large enough, else allocates a new buffer on the heap and updates
// *buf/*buf_size (the caller frees it). Returns the start of the text and its length in
// *fmt_size.
char *ko_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ko_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma);

// The slots of the int type.
ko_obj_t ko_obj_int_make_new(const ko_obj_type_t *type_in, size_t n_args, size_t n_kw, const ko_obj_t *args);
void ko_obj_int_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind);
ko_obj_t ko_obj_int_unary_op(ko_unary_op_t op, ko_obj_t o_in);

// The value of an int (small or big) as a float, correctly rounded; infinity beyond range.
ko_float_t ko_obj_int_as_float_impl(ko_obj_t self_in);
// Compares a big int with a float exactly for a comparison op (LESS to NOT_EQUAL), the int
// on the left; returns the bool, or KO_OBJ_NULL for any other op.
ko_obj_t ko_obj_int_compare_float(ko_binary_op_t op, ko_obj_t big, ko_float_t f);
// An unsigned int from len bytes. Allocates when the value is large.
ko_obj_t ko_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf);
// Writes the low len bytes of the two's complement of an int (small or big); the caller has
// checked the range. Returns false if the value does not fit len bytes.
bool ko_obj_int_to_bytes_impl(ko_obj_t self_in, bool big_endian, size_t len, uint8_t *buf);
// The bits of |self| (0 for zero).
size_t ko_obj_int_bit_length_impl(ko_obj_t self_in);
// (base ** exp) % mod for ints, exp >= 0 and mod != 0 (ValueError / ZeroDivisionError
// otherwise). Allocates.
ko_obj_t ko_obj_int_pow3(ko_obj_t base, ko_obj_t exponent, ko_obj_t modulus);
