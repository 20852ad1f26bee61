// Arbitrary-precision integers: a sign and a magnitude of 16-bit digits.
//
// Invariants of mpz_t:
// - dig[0 .. len) is the magnitude, least significant digit first; dig[len - 1] != 0 when
//   len > 0. Zero has len 0 and is never negative.
// - alloc >= len digits are available at dig. A buffer with fixed_dig set belongs to the
//   caller (typically two digits on the C stack for a machine int) and is never grown or
//   freed; such numbers are only ever read, never the destination of an operation.
// - Other buffers are blocks of the collected heap allocated without the scan flag (digits
//   hold no pointers). They grow on demand, raising MemoryError when the heap is full.
//
// Every *_inpl operation writes its result to `dest`, which may be the same record as any
// operand. Products and sums use 32-bit intermediates only, so the code suits a 32-bit core.
// Large operands switch to sub-quadratic algorithms: Karatsuba multiplication, division by
// a Newton reciprocal with Barrett reduction, and divide-and-conquer conversion to text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;

#define MPZ_DIG_SIZE (16)
#define MPZ_DIG_MASK ((mpz_dbl_dig_t)0xffff)
// Digits of a machine word and of a 64-bit integer.
#define MPZ_NUM_DIG_FOR_INT (2)
#define MPZ_NUM_DIG_FOR_LL (4)

struct mpz_t {
    size_t neg : 1;
    size_t fixed_dig : 1;
    size_t alloc : 30;
    size_t len;
    mpz_dig_t *dig;
};
static_assert(sizeof(mpz_t) == 3 * sizeof(void *), "mpz_t is three words");

// Construction. The plain forms allocate nothing until a digit is stored.
void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, ko_int_t val);
// Over the caller's buffer of `alloc` digits (at least MPZ_NUM_DIG_FOR_INT for a machine int).
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, ko_int_t val);
// Frees the digit buffer unless it is fixed.
void mpz_deinit(mpz_t *z);
// Gives back the room of a buffer much larger than its digits (before the number is kept).
void mpz_shrink(mpz_t *z);

// Assignment; each may allocate.
void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, ko_int_t val);
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);
// The exact integer part of a finite float (truncated toward zero).
void mpz_set_from_float(mpz_t *z, ko_float_t f);
// Parses digits of `base` (2..36; "_" skipped) up to the first character that is not one.
// Returns the number of characters consumed.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base);
// An unsigned magnitude from len bytes.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

static inline bool mpz_is_zero(const mpz_t *z) { return z->len == 0; }
static inline bool mpz_is_neg(const mpz_t *z) { return z->neg != 0; }
static inline bool mpz_is_odd(const mpz_t *z) { return z->len > 0 && (z->dig[0] & 1) != 0; }
// -1, 0 or 1 as a < b, a == b, a > b.
int mpz_cmp(const mpz_t *a, const mpz_t *b);
// Number of bits of |z| (0 for zero).
size_t mpz_bit_length(const mpz_t *z);

// Arithmetic; dest may alias any operand. Division and modulo use floor semantics (the
// remainder takes the sign of the divisor); the divisor must not be zero.
void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
// Rounds toward negative infinity.
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// lhs ** rhs for rhs >= 0.
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// (lhs ** rhs) % mod for rhs >= 0 and mod != 0, with the sign rules of %.
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod);
// Either destination may be NULL when that part is not wanted; they must be distinct.
void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs);

// Conversions.
// The low 32 bits of the magnitude, negated for a negative number.
ko_int_t mpz_hash(const mpz_t *z);
// True and the value if |z| < 2^31.
bool mpz_as_int_checked(const mpz_t *z, ko_int_t *value);
// True and the value if 0 <= z < 2^32.
bool mpz_as_uint_checked(const mpz_t *z, ko_uint_t *value);
bool mpz_as_ll_checked(const mpz_t *z, long long *value);
// The low 32 bits of the two's complement.
ko_int_t mpz_as_int_truncated(const mpz_t *z);
// Correctly rounded to single precision; infinity beyond the float range.
ko_float_t mpz_as_float(const mpz_t *z);
// Writes the low len bytes of the two's complement of z. Returns whether z fits in len bytes
// as a signed (as_signed) or unsigned number.
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);
// An upper bound of the bytes mpz_as_str_inpl writes, including the terminating NUL.
size_t mpz_as_str_size(const mpz_t *z, unsigned base, const char *prefix, char comma);
// Writes "-", the prefix and the digits of z in `base` (letters from base_char, 'a' or 'A'),
// with `comma` every 3 digits in base 10 and every 4 in other bases (0 for none), then a
// NUL. Returns the text length. May allocate temporary memory.
size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *str);
