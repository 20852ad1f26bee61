// The typed value codec (py/binary.h).
//
// Array elements are always in native order and aligned (the item block is word aligned and
// every element sits at a multiple of its size); packed structures may be in either order and
// unaligned, so their values go through byte-wise reads and writes. Integer stores check the
// range before writing, so a failed store leaves the destination untouched.
#include "py/binary.h"

#include <cstring>

#include "py/objint.h"
#include "py/exception.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define NATIVE_BIG_ENDIAN (true)
#else
#define NATIVE_BIG_ENDIAN (false)
#endif

[[noreturn]] static void raise_bad_typecode(void) {
    ko_raise_ValueError(KO_ERROR_TEXT("bad typecode"));
}

// Size of each code, 0 for codes outside the table.
static size_t code_size(char val_type) {
    switch (val_type) {
        case 'b':
        case 'B':
        case 'x':
            return 1;
        case 'h':
        case 'H':
        case 'e':
            return 2;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            return 4;
        case 'q':
        case 'Q':
        case 'd':
            return 8;
        default:
            return 0;
    }
}

size_t ko_binary_get_size(char struct_type, char val_type, size_t *palign) {
    size_t size;
    size_t align;
    if (struct_type == '@') {
        size = val_type == BYTEARRAY_TYPECODE ? 1 : code_size(val_type);
        align = size;
    } else if (struct_type == '<' || struct_type == '>') {
        size = code_size(val_type);
        align = 1;
    } else {
        raise_bad_typecode();
    }
    if (size == 0) {
        raise_bad_typecode();
    }
    if (palign != nullptr) {
        *palign = align;
    }
    return size;
}

static inline bool code_is_signed(char val_type) {
    return val_type > 'Z';
}

// ---------------------------------------------------------------------------
// Half-precision floats.

static inline uint32_t float_bits(ko_float_t f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

static inline ko_float_t float_from_bits(uint32_t u) {
    ko_float_t f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

ko_float_t ko_binary_float_from_half(uint16_t h) {
    uint32_t sign = (uint32_t)(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1f;
    uint32_t frac = h & 0x3ff;
    if (exp == 0x1f) {
        return float_from_bits(sign | 0x7f800000 | (frac << 13));
    }
    if (exp == 0) {
        if (frac == 0) {
            return float_from_bits(sign);
        }
        // A subnormal half is frac * 2^-24: normalise it into a single-precision number.
        uint32_t e = 113;  // 2^-14 has float exponent 113; shift until the hidden bit appears
        while ((frac & 0x400) == 0) {
            frac <<= 1;
            --e;
        }
        return float_from_bits(sign | (e << 23) | ((frac & 0x3ff) << 13));
    }
    return float_from_bits(sign | ((exp + 112) << 23) | (frac << 13));
}

uint16_t ko_binary_half_from_float(ko_float_t f) {
    uint32_t u = float_bits(f);
    uint16_t sign = (uint16_t)((u >> 16) & 0x8000);
    int32_t fexp = (int32_t)((u >> 23) & 0xff);
    uint32_t frac = u & 0x7fffff;
    if (fexp == 0xff) {
        uint32_t m = frac >> 13;
        if (frac != 0 && m == 0) {
            m = 0x200;  // keep a NaN a NaN
        }
        return (uint16_t)(sign | 0x7c00 | m);
    }
    if (fexp == 0) {
        return sign;  // zero, or a float subnormal far below the half range
    }
    // The top 10 fraction bits, rounded half up on the next bit (may carry into bit 10).
    uint32_t m = (frac >> 13) + ((frac >> 12) & 1);
    int32_t e = fexp - 112;
    if (e >= 31) {
        return (uint16_t)(sign | 0x7c00);
    }
    if (e <= 0) {
        int32_t deficit = 1 - e;
        if (deficit > 11) {
            return sign;
        }
        uint32_t full = m + 0x400;  // the hidden bit (a carry in m only makes it larger)
        uint32_t sub = (full + (1u << (deficit - 1))) >> deficit;
        return (uint16_t)(sign | sub);  // a subnormal that rounds up to 0x400 becomes the smallest normal
    }
    // A carry out of the fraction increments the exponent; at the top it gives infinity.
    return (uint16_t)(sign | (((uint32_t)e << 10) + m));
}

// ---------------------------------------------------------------------------
// Range checks and integer stores.

[[noreturn]] static void raise_must_fit(size_t size) {
    ko_raise_OverflowError_varg(KO_ERROR_TEXT("value must fit in %d byte(s)"), (int)size);
}

// The range check of int.to_bytes for a machine integer.
static void check_int_fits(ko_int_t v, size_t size, bool is_signed) {
    bool fits;
    if (!is_signed) {
        fits = v >= 0 && (size >= 4 || v < ((ko_int_t)1 << (8 * size)));
    } else {
        fits = size >= 4 || (v >= -((ko_int_t)1 << (8 * size - 1)) && v < ((ko_int_t)1 << (8 * size - 1)));
    }
    if (!fits) {
        raise_must_fit(size);
    }
}

// Writes a big int as `size` bytes after checking its range; dest is untouched on failure.
static void write_big_int(ko_obj_t val, size_t size, bool is_signed, bool big_endian, uint8_t *dest) {
    uint8_t buf[8];
    bool fits = ko_obj_int_to_bytes_impl(val, big_endian, size, buf);
    if (!is_signed) {
        fits = ko_obj_int_sign(val) >= 0 && ko_obj_int_bit_length_impl(val) <= 8 * size;
    }
    if (!fits) {
        raise_must_fit(size);
    }
    memcpy(dest, buf, size);
}

static inline bool is_big_int(ko_obj_t o) {
    return ko_obj_is_type(o, &ko_type_int);
}

long long ko_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src) {
    unsigned long long v = 0;
    for (size_t i = 0; i < size; ++i) {
        v = (v << 8) | src[big_endian ? i : size - 1 - i];
    }
    if (is_signed && size < 8 && (v >> (8 * size - 1)) & 1) {
        v |= ~0ull << (8 * size);
    }
    return (long long)v;
}

void ko_binary_set_int(size_t size, bool big_endian, uint8_t *dest, ko_uint_t val) {
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = (uint8_t)(i < sizeof(val) ? val >> (8 * i) : 0);
        dest[big_endian ? size - 1 - i : i] = b;
    }
}

// ---------------------------------------------------------------------------
// Array elements (native order, aligned).

ko_obj_t ko_binary_get_val_array(char typecode, const void *items, size_t index) {
    switch (typecode) {
        case 'b':
            return KO_OBJ_NEW_SMALL_INT(((const int8_t *)items)[index]);
        case BYTEARRAY_TYPECODE:
        case 'B':
            return KO_OBJ_NEW_SMALL_INT(((const uint8_t *)items)[index]);
        case 'h':
            return KO_OBJ_NEW_SMALL_INT(((const int16_t *)items)[index]);
        case 'H':
            return KO_OBJ_NEW_SMALL_INT(((const uint16_t *)items)[index]);
        case 'i':
        case 'l':
            return ko_obj_new_int(((const int32_t *)items)[index]);
        case 'I':
        case 'L':
            return ko_obj_new_int_from_uint(((const uint32_t *)items)[index]);
        case 'q':
            return ko_obj_new_int_from_ll(((const int64_t *)items)[index]);
        case 'Q':
            return ko_obj_new_int_from_ull(((const uint64_t *)items)[index]);
        case 'e':
            return ko_obj_new_float(ko_binary_float_from_half(((const uint16_t *)items)[index]));
        case 'f':
            return ko_obj_new_float(((const float *)items)[index]);
        case 'd':
            return ko_obj_new_float((ko_float_t)((const double *)items)[index]);
        default:
            return KO_OBJ_NEW_SMALL_INT(0);
    }
}

void ko_binary_set_val_array_from_int(char typecode, void *items, size_t index, ko_int_t val) {
    switch (typecode) {
        case 'b':
            ((int8_t *)items)[index] = (int8_t)val;
            break;
        case BYTEARRAY_TYPECODE:
        case 'B':
            ((uint8_t *)items)[index] = (uint8_t)val;
            break;
        case 'h':
            ((int16_t *)items)[index] = (int16_t)val;
            break;
        case 'H':
            ((uint16_t *)items)[index] = (uint16_t)val;
            break;
        case 'i':
        case 'l':
            ((int32_t *)items)[index] = (int32_t)val;
            break;
        case 'I':
        case 'L':
            ((uint32_t *)items)[index] = (uint32_t)val;
            break;
        case 'q':
        case 'Q':
            ((int64_t *)items)[index] = (int64_t)val;
            break;
        case 'e':
            ((uint16_t *)items)[index] = ko_binary_half_from_float((ko_float_t)val);
            break;
        case 'f':
            ((float *)items)[index] = (float)val;
            break;
        case 'd':
            ((double *)items)[index] = (double)val;
            break;
        default:
            break;
    }
}

void ko_binary_set_val_array(char typecode, void *items, size_t index, ko_obj_t val_in) {
    switch (typecode) {
        case 'f':
            ((float *)items)[index] = ko_obj_get_float(val_in);
            return;
        case 'd':
            ((double *)items)[index] = (double)ko_obj_get_float(val_in);
            return;
        case 'e':
            ((uint16_t *)items)[index] = ko_binary_half_from_float(ko_obj_get_float(val_in));
            return;
        case 'x':
            return;
        default:
            break;
    }
    size_t size = ko_binary_get_size('@', typecode, nullptr);
    bool is_signed = code_is_signed(typecode);
    if (is_big_int(val_in)) {
        write_big_int(val_in, size, is_signed, NATIVE_BIG_ENDIAN, (uint8_t *)items + index * size);
        return;
    }
    ko_int_t v = KO_OBJ_IS_SMALL_INT(val_in) ? KO_OBJ_SMALL_INT_VALUE(val_in) : ko_obj_get_int(val_in);
    check_int_fits(v, size, is_signed);
    ko_binary_set_val_array_from_int(typecode, items, index, v);
}

// ---------------------------------------------------------------------------
// Packed values (any order, unaligned).

// The position of the next value: *ptr aligned relative to p_base for native order.
static uint8_t *value_position(char struct_type, size_t align, uint8_t *p_base, uint8_t *p) {
    if (struct_type == '@' && align > 1) {
        size_t off = (size_t)(p - p_base);
        p = p_base + KO_ALIGN_UP(off, align);
    }
    return p;
}

ko_obj_t ko_binary_get_val(char struct_type, char val_type, uint8_t *p_base, uint8_t **ptr) {
    size_t align;
    size_t size = ko_binary_get_size(struct_type, val_type, &align);
    uint8_t *p = value_position(struct_type, align, p_base, *ptr);
    *ptr = p + size;
    bool big_endian = struct_type == '>' || (struct_type == '@' && NATIVE_BIG_ENDIAN);
    switch (val_type) {
        case 'x':
            return KO_OBJ_NEW_SMALL_INT(0);
        case 'e':
            return ko_obj_new_float(ko_binary_float_from_half((uint16_t)ko_binary_get_int(2, false, big_endian, p)));
        case 'f':
            return ko_obj_new_float(float_from_bits((uint32_t)ko_binary_get_int(4, false, big_endian, p)));
        case 'd': {
            uint64_t bits = (uint64_t)ko_binary_get_int(8, false, big_endian, p);
            double d;
            memcpy(&d, &bits, sizeof(d));
            return ko_obj_new_float((ko_float_t)d);
        }
        default:
            break;
    }
    bool is_signed = code_is_signed(val_type);
    long long v = ko_binary_get_int(size, is_signed, big_endian, p);
    if (!is_signed && size == 8) {
        return ko_obj_new_int_from_ull((unsigned long long)v);
    }
    return ko_obj_new_int_from_ll(v);
}

void ko_binary_set_val(char struct_type, char val_type, ko_obj_t val_in, uint8_t *p_base, uint8_t **ptr) {
    size_t align;
    size_t size = ko_binary_get_size(struct_type, val_type, &align);
    uint8_t *p = value_position(struct_type, align, p_base, *ptr);
    bool big_endian = struct_type == '>' || (struct_type == '@' && NATIVE_BIG_ENDIAN);
    switch (val_type) {
        case 'x':
            *ptr = p + size;
            return;
        case 'e':
            ko_binary_set_int(2, big_endian, p, ko_binary_half_from_float(ko_obj_get_float(val_in)));
            *ptr = p + size;
            return;
        case 'f':
            ko_binary_set_int(4, big_endian, p, float_bits(ko_obj_get_float(val_in)));
            *ptr = p + size;
            return;
        case 'd': {
            double d = (double)ko_obj_get_float(val_in);
            uint64_t bits;
            memcpy(&bits, &d, sizeof(bits));
            // Two 32-bit halves, the low half first for little-endian order.
            uint8_t *lo = big_endian ? p + 4 : p;
            uint8_t *hi = big_endian ? p : p + 4;
            ko_binary_set_int(4, big_endian, lo, (ko_uint_t)(uint32_t)bits);
            ko_binary_set_int(4, big_endian, hi, (ko_uint_t)(uint32_t)(bits >> 32));
            *ptr = p + size;
            return;
        }
        default:
            break;
    }
    bool is_signed = code_is_signed(val_type);
    if (is_big_int(val_in)) {
        write_big_int(val_in, size, is_signed, big_endian, p);
        *ptr = p + size;
        return;
    }
    ko_int_t v = KO_OBJ_IS_SMALL_INT(val_in) ? KO_OBJ_SMALL_INT_VALUE(val_in) : ko_obj_get_int(val_in);
    check_int_fits(v, size, is_signed);
    if (size == 8) {
        // The sign fills the high half; the 32-bit value goes into the low-order half.
        memset(p, (is_signed && v < 0) ? 0xff : 0, 8);
        ko_binary_set_int(4, big_endian, big_endian ? p + 4 : p, (ko_uint_t)v);
    } else {
        ko_binary_set_int(size, big_endian, p, (ko_uint_t)v);
    }
    *ptr = p + size;
}
