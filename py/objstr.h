// String and bytes objects.
//
// A str is either an interned string (the qstr value word) or a heap record ko_obj_str_t
// holding UTF-8 bytes; bytes objects use the same record with type `bytes`. The data is
// followed by a NUL that is not counted in len, and is never modified after creation.
#pragma once

#include "py/obj.h"
#include "py/qstr.h"

struct ko_obj_str_t {
    ko_obj_base_t base;
    size_t hash;  // qstr hash of the bytes; 0 = not computed yet
    size_t len;   // in bytes
    const uint8_t *data;
};

// The bytes and length of a str or bytes value, interned or not.
#define GET_STR_DATA_LEN(str_obj_in, str_data, str_len)                                 \
    const uint8_t *str_data;                                                             \
    size_t str_len;                                                                      \
    if (KO_OBJ_IS_QSTR(str_obj_in)) {                                                    \
        str_data = qstr_data(KO_OBJ_QSTR_VALUE(str_obj_in), &str_len);                   \
    } else {                                                                             \
        str_len = ((const ko_obj_str_t *)KO_OBJ_TO_PTR(str_obj_in))->len;                \
        str_data = ((const ko_obj_str_t *)KO_OBJ_TO_PTR(str_obj_in))->data;              \
    }
#define GET_STR_LEN(str_obj_in, str_len)                                                 \
    size_t str_len;                                                                      \
    if (KO_OBJ_IS_QSTR(str_obj_in)) {                                                    \
        str_len = qstr_len(KO_OBJ_QSTR_VALUE(str_obj_in));                               \
    } else {                                                                             \
        str_len = ((const ko_obj_str_t *)KO_OBJ_TO_PTR(str_obj_in))->len;                \
    }

// A read-only str or bytes object over a C literal (for tables of constant objects).
#define KO_DEFINE_STR_OBJ(obj_name, str) \
    const ko_obj_str_t obj_name = {{&ko_type_str}, 0, sizeof(str) - 1, (const uint8_t *)str}
#define KO_DEFINE_BYTES_OBJ(obj_name, str) \
    const ko_obj_str_t obj_name = {{&ko_type_bytes}, 0, sizeof(str) - 1, (const uint8_t *)str}
