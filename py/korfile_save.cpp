// The .kor writer: precompiled modules (py/korfile.h) in exactly the layout the loader reads.
// Only the host tools write .kor files; a program that never saves does not link this file.
//
// Interned strings of the static pool are written by number, every other qstr as its text;
// numbers are written as the decimal text of their repr, which the loader converts back.
#include <cstring>

#include "py/exception.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/korfile.h"
#include "py/print.h"

#define MAX_NESTING (64)  // as deep as the loader accepts

static void save_uint(vstr_t *out, size_t v) {
    uint8_t buf[KO_BC_VARINT_MAX];
    uint8_t *end = ko_bc_encode_uint(buf, v);
    vstr_add_strn(out, (const char *)buf, (size_t)(end - buf));
}

static void save_data(vstr_t *out, const uint8_t *data, size_t len) {
    save_uint(out, len);
    vstr_add_strn(out, (const char *)data, len);
}

// The repr of a number, as decimal text.
static void save_number_text(vstr_t *out, ko_obj_t o, const char *suffix) {
    vstr_t text;
    ko_print_t print;
    vstr_init_print(&text, 16, &print);
    ko_obj_print_helper(&print, o, PRINT_REPR);
    vstr_add_str(&text, suffix);
    save_data(out, (const uint8_t *)text.buf, text.len);
    vstr_clear(&text);
}

static void save_obj(vstr_t *out, ko_obj_t o, size_t depth) {
    if (o == ko_const_none) {
        vstr_add_byte(out, 1);
    } else if (o == ko_const_false) {
        vstr_add_byte(out, 2);
    } else if (o == ko_const_true) {
        vstr_add_byte(out, 3);
    } else if (o == ko_const_ellipsis) {
        vstr_add_byte(out, 4);
    } else if (ko_obj_is_str(o) || ko_obj_is_type(o, &ko_type_bytes)) {
        vstr_add_byte(out, ko_obj_is_str(o) ? 5 : 6);
        GET_STR_DATA_LEN(o, data, len);
        save_data(out, data, len);
        vstr_add_byte(out, 0);
    } else if (ko_obj_is_int(o)) {
        vstr_add_byte(out, 7);
        save_number_text(out, o, "");
    } else if (ko_obj_is_float(o)) {
        vstr_add_byte(out, 8);
        save_number_text(out, o, "");
    } else if (ko_obj_is_type(o, &ko_type_complex)) {
        ko_float_t real, imag;
        ko_obj_complex_get(o, &real, &imag);
        uint32_t real_bits;
        memcpy(&real_bits, &real, sizeof(real_bits));
        if (real_bits != 0) {
            ko_raise_ValueError(KO_ERROR_TEXT("can't save constant"));
        }
        vstr_add_byte(out, 9);
        save_number_text(out, ko_obj_new_float(imag), "j");
    } else if (ko_obj_is_type(o, &ko_type_tuple) && depth < MAX_NESTING) {
        size_t n;
        ko_obj_t *items;
        ko_obj_tuple_get(o, &n, &items);
        vstr_add_byte(out, 10);
        save_uint(out, n);
        for (size_t i = 0; i < n; ++i) {
            save_obj(out, items[i], depth + 1);
        }
    } else {
        ko_raise_ValueError(KO_ERROR_TEXT("can't save constant"));
    }
}

static void save_raw_code(vstr_t *out, const ko_raw_code_t *rc) {
    save_uint(out, (rc->fun_data_len << 3) | (rc->n_children ? 4 : 0));
    vstr_add_strn(out, (const char *)rc->fun_data, rc->fun_data_len);
    if (rc->n_children) {
        save_uint(out, rc->n_children);
        for (size_t i = 0; i < rc->n_children; ++i) {
            save_raw_code(out, rc->children[i]);
        }
    }
}

void ko_raw_code_save(const ko_compiled_module_t *cm, vstr_t *out) {
    vstr_add_byte(out, KO_PERSISTENT_MAGIC);
    vstr_add_byte(out, KO_PERSISTENT_VERSION);
    vstr_add_byte(out, 0);  // sub-version 0, bytecode only
    vstr_add_byte(out, KO_PERSISTENT_SMALL_INT_BITS);
    save_uint(out, cm->n_qstr);
    save_uint(out, cm->n_obj);
    for (size_t i = 0; i < cm->n_qstr; ++i) {
        qstr q = cm->context->constants.qstr_table[i];
        if (q < KO_QSTR_STATIC_POOL_LEN) {
            save_uint(out, q * 2 + 1);
        } else {
            size_t len;
            const uint8_t *data = qstr_data(q, &len);
            save_uint(out, len * 2);
            vstr_add_strn(out, (const char *)data, len);
            vstr_add_byte(out, 0);
        }
    }
    for (size_t i = 0; i < cm->n_obj; ++i) {
        save_obj(out, cm->context->constants.obj_table[i], 0);
    }
    save_raw_code(out, cm->rc);
}
