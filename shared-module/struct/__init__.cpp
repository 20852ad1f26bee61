// The native layer of the struct module (shared-bindings/struct/__init__.h).
//
// A format is read field by field with fmt_next; every walk over it (size, packing,
// unpacking) uses the same reader, so the three always agree on where each value lies. Sizes
// and counts are kept below 2^31 so that record sizes, offsets and item counts fit an int.
#include "shared-bindings/struct/__init__.h"

#include <cstring>

#include "py/binary.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/unicode.h"

#define STRUCT_SIZE_MAX ((size_t)0x7fffffff)

struct fmt_reader_t {
    const char *p;
    const char *end;
    char order;  // '@', '<' or '>'
};

[[noreturn]] static void raise_too_large(void) {
    ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("overflow converting long int to machine word"));
}

// Adds b to a, both below STRUCT_SIZE_MAX, raising when the sum is not.
static size_t size_add(size_t a, size_t b) {
    if (b > STRUCT_SIZE_MAX - a) {
        raise_too_large();
    }
    return a + b;
}

static void fmt_begin(fmt_reader_t *r, ko_obj_t fmt_in) {
    size_t len;
    const char *fmt = ko_obj_str_get_data(fmt_in, &len);
    r->p = fmt;
    r->end = fmt + len;
    r->order = '@';
    if (len > 0) {
        switch (*fmt) {
            case '@':
            case '<':
            case '>':
                r->order = *fmt;
                ++r->p;
                break;
            case '!':
                r->order = '>';
                ++r->p;
                break;
            case '=':
                // Native order with standard sizes and no alignment: little-endian on every
                // processor this runs on.
                r->order = '<';
                ++r->p;
                break;
            default:
                break;
        }
    }
}

// The next field as (code, count); false at the end of the format. A count with no code
// after it gives code 0, which the codec refuses as a bad typecode.
static bool fmt_next(fmt_reader_t *r, char *code, size_t *count) {
    if (r->p >= r->end) {
        return false;
    }
    size_t n = 1;
    if (unichar_isdigit(*r->p)) {
        n = 0;
        while (r->p < r->end && unichar_isdigit(*r->p)) {
            if (n > (STRUCT_SIZE_MAX - 9) / 10) {
                raise_too_large();
            }
            n = n * 10 + (size_t)(*r->p++ - '0');
        }
    }
    *code = r->p < r->end ? *r->p++ : '\0';
    *count = n;
    return true;
}

static size_t align_up(size_t off, size_t align) {
    size_t rem = off % align;
    return rem == 0 ? off : size_add(off, align - rem);
}

size_t shared_modules_struct_calcsize(ko_obj_t fmt_in) {
    fmt_reader_t r;
    fmt_begin(&r, fmt_in);
    size_t size = 0;
    char code;
    size_t count;
    while (fmt_next(&r, &code, &count)) {
        if (code == 's') {
            size = size_add(size, count);
            continue;
        }
        size_t align;
        size_t item = ko_binary_get_size(r.order, code, &align);
        if (count == 0) {
            continue;
        }
        size = align_up(size, align);
        if (count > STRUCT_SIZE_MAX / item) {
            raise_too_large();
        }
        size = size_add(size, count * item);
    }
    return size;
}

void shared_modules_struct_pack_into(ko_obj_t fmt_in, uint8_t *p, uint8_t *end, size_t n_values,
                                     const ko_obj_t *values) {
    size_t size = shared_modules_struct_calcsize(fmt_in);
    if (size > (size_t)(end - p)) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Buffer too small"));
    }
    fmt_reader_t r;
    fmt_begin(&r, fmt_in);
    uint8_t *p_base = p;
    size_t i = 0;
    char code;
    size_t count;
    while (fmt_next(&r, &code, &count)) {
        if (code == 's') {
            if (i < n_values) {
                ko_buffer_info_t bufinfo;
                ko_get_buffer_raise(values[i], &bufinfo, KO_BUFFER_READ);
                size_t n = bufinfo.len < count ? bufinfo.len : count;
                memcpy(p, bufinfo.buf, n);
                memset(p + n, 0, count - n);
            }
            p += count;
            ++i;
            continue;
        }
        for (size_t k = 0; k < count; ++k) {
            if (code == 'x') {
                *p++ = 0;  // a pad byte takes no value and is never aligned
                continue;
            }
            if (i < n_values) {
                ko_binary_set_val(r.order, code, values[i], p_base, &p);
            }
            ++i;
        }
    }
    if (n_values != i) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q length must be %d"), (qstr)KO_QSTR_values, (int)i);
    }
}

ko_obj_t shared_modules_struct_unpack_from(ko_obj_t fmt_in, uint8_t *p, uint8_t *end, bool exact_size) {
    // The size is checked before the result is made, so a short buffer never costs a tuple
    // sized for a huge count.
    size_t size = shared_modules_struct_calcsize(fmt_in);
    size_t avail = (size_t)(end - p);
    if (exact_size && avail != size) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("buffer size must match format"));
    }
    if (avail < size) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("buffer too small"));
    }
    fmt_reader_t r;
    fmt_begin(&r, fmt_in);
    size_t n_items = 0;
    char code;
    size_t count;
    while (fmt_next(&r, &code, &count)) {
        n_items += code == 's' ? 1 : code == 'x' ? 0 : count;
    }
    ko_obj_tuple_t *tuple = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(ko_obj_new_tuple(n_items, nullptr));
    fmt_begin(&r, fmt_in);
    uint8_t *p_base = p;
    size_t i = 0;
    while (fmt_next(&r, &code, &count)) {
        if (code == 's') {
            tuple->items[i++] = ko_obj_new_bytes(p, count);
            p += count;
            continue;
        }
        if (code == 'x') {
            p += count;
            continue;
        }
        for (size_t k = 0; k < count; ++k) {
            tuple->items[i++] = ko_binary_get_val(r.order, code, p_base, &p);
        }
    }
    return KO_OBJ_FROM_PTR(tuple);
}
