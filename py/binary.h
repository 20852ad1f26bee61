// The typed value codec: type codes, their sizes, and conversions between objects and the
// bytes of array elements and packed structures.
//
// A type code is one character: 'b'/'B' 8-bit, 'h'/'H' 16-bit, 'i'/'I' and 'l'/'L' 32-bit,
// 'q'/'Q' 64-bit integers (lower case signed, upper case unsigned), 'e' half, 'f' single
// and 'd' double precision floats, 'x' a pad byte, and the private code 1 (an unsigned byte)
// of bytearray. Byte orders: '@' native (items aligned to their size, little-endian on every
// machine this runs on), '<' little- and '>' big-endian (no alignment, code 1 refused).
#pragma once

#include "py/obj.h"

// The element code of bytearray (below any printable code).
#define BYTEARRAY_TYPECODE (1)

// The size in bytes of a code in a byte order, and its alignment in *palign (may be NULL).
// ValueError "bad typecode" for an unknown order or code.
size_t ko_binary_get_size(char struct_type, char val_type, size_t *palign);

// Element `index` of a native-order array of `typecode` items as an object (may allocate a
// big int). Codes without a value ('x') read as 0.
ko_obj_t ko_binary_get_val_array(char typecode, const void *items, size_t index);
// Stores an object into element `index`. Integers are range-checked for the element
// (OverflowError "value must fit in %d byte(s)"); TypeError for a value of the wrong kind.
// Nothing is written when it raises.
void ko_binary_set_val_array(char typecode, void *items, size_t index, ko_obj_t val_in);
// Stores a machine integer into an integer element, truncated to its width (sign-extended
// for 64-bit elements). Float elements get the value converted.
void ko_binary_set_val_array_from_int(char typecode, void *items, size_t index, ko_int_t val);

// size bytes at src as an integer, sign-extended when is_signed.
long long ko_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src);
// Writes the low `size` bytes of val (at most a word; the rest of a wider field is the
// caller's) in the given order.
void ko_binary_set_int(size_t size, bool big_endian, uint8_t *dest, ko_uint_t val);

// Reads one value of val_type at *ptr and advances *ptr past it; with order '@' *ptr is first
// aligned relative to p_base. May allocate a big int.
ko_obj_t ko_binary_get_val(char struct_type, char val_type, uint8_t *p_base, uint8_t **ptr);
// Writes one value the same way; range and type errors as ko_binary_set_val_array, raised
// before anything is written.
void ko_binary_set_val(char struct_type, char val_type, ko_obj_t val_in, uint8_t *p_base, uint8_t **ptr);

// IEEE binary16 conversions: exact widening, and narrowing with round-half-up, overflow to
// infinity and gradual underflow.
ko_float_t ko_binary_float_from_half(uint16_t h);
uint16_t ko_binary_half_from_float(ko_float_t f);
