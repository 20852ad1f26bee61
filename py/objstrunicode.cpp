// The str type: character indexing, slicing, length and iteration over UTF-8 text.
//
// A str's bytes are always well-formed UTF-8 (py/objstr.h), so walking from a character
// start by utf8_next_char always lands on another character start or the end. Positions
// seen by Python count characters; everything below converts them to byte pointers by
// walking the text, forwards for non-negative and backwards for negative indices.
// Single characters produced by indexing and iteration are interned, so s[i] and for loops
// over text never allocate a heap string.
#include "py/objstr_internal.h"
#include "py/print.h"

const uint8_t *str_index_to_ptr(const ko_obj_type_t *type, const uint8_t *self_data, size_t self_len,
                                ko_obj_t index, bool is_slice) {
    if (type != &ko_type_str) {
        if (is_slice && ko_obj_is_type(index, &ko_type_int)) {
            // A big integer bound lies beyond either end.
            return ko_obj_int_sign(index) < 0 ? self_data : self_data + self_len;
        }
        return self_data + ko_get_index(type, self_len, index, is_slice);
    }
    ko_int_t i;
    if (KO_OBJ_IS_SMALL_INT(index)) {
        i = KO_OBJ_SMALL_INT_VALUE(index);
    } else if (ko_obj_is_bool(index)) {
        i = index == ko_const_true;
    } else if (ko_obj_is_int(index)) {
        // A big integer lies outside any text this heap can hold.
        if (!is_slice) {
            ko_raise_IndexError(KO_ERROR_TEXT("string index out of range"));
        }
        return ko_obj_int_sign(index) < 0 ? self_data : self_data + self_len;
    } else {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("string indices must be integers, not %s"),
                                ko_obj_get_type_str(index));
    }
    const uint8_t *top = self_data + self_len;
    const uint8_t *s;
    if (i < 0) {
        // Count characters back from the end: each step moves to the previous lead byte.
        for (s = top; i < 0; ++i) {
            if (s <= self_data) {
                if (is_slice) {
                    return self_data;
                }
                ko_raise_IndexError(KO_ERROR_TEXT("string index out of range"));
            }
            --s;
            while (s > self_data && UTF8_IS_CONT(*s)) {
                --s;
            }
        }
        return s;
    }
    // Count characters forward. ASCII runs are the common case: step a byte at a time.
    for (s = self_data; i > 0; --i) {
        if (s >= top) {
            break;
        }
        ++s;
        while (s < top && UTF8_IS_CONT(*s)) {
            ++s;
        }
    }
    if (s >= top && !is_slice) {
        ko_raise_IndexError(KO_ERROR_TEXT("string index out of range"));
    }
    return s;
}

static ko_obj_t str_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    if (value != KO_OBJ_SENTINEL) {
        return KO_OBJ_NULL;  // strings are immutable; the runtime reports it
    }
    GET_STR_DATA_LEN(self_in, self_data, self_len);
    if (ko_obj_is_type(index, &ko_type_slice)) {
        const ko_obj_slice_t *slice = (const ko_obj_slice_t *)KO_OBJ_TO_PTR(index);
        if (slice->step != ko_const_none && !(KO_OBJ_IS_SMALL_INT(slice->step) &&
                                               KO_OBJ_SMALL_INT_VALUE(slice->step) == 1)) {
            ko_raise_NotImplementedError(KO_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        const uint8_t *top = self_data + self_len;
        const uint8_t *pstart = self_data;
        const uint8_t *pstop = top;
        if (slice->start != ko_const_none) {
            pstart = str_index_to_ptr(&ko_type_str, self_data, self_len, slice->start, true);
        }
        if (slice->stop != ko_const_none) {
            pstop = str_index_to_ptr(&ko_type_str, self_data, self_len, slice->stop, true);
        }
        if (pstop <= pstart) {
            return KO_OBJ_NEW_QSTR(KO_QSTR_);
        }
        if (pstart == self_data && pstop == top) {
            return self_in;
        }
        return ko_obj_new_str_of_type(&ko_type_str, pstart, pstop - pstart);
    }
    const uint8_t *s = str_index_to_ptr(&ko_type_str, self_data, self_len, index, false);
    const uint8_t *e = utf8_next_char(s);
    const uint8_t *top = self_data + self_len;
    return str_new_char(s, (e > top ? top : e) - s);
}

static ko_obj_t str_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    GET_STR_DATA_LEN(self_in, str_data, str_len);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(str_len != 0);
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT(utf8_charlen(str_data, str_len));
        case KO_UNARY_OP_HASH:
            return KO_OBJ_NEW_SMALL_INT(ko_obj_str_get_hash(self_in));
        default:
            return KO_OBJ_NULL;
    }
}

static void str_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    GET_STR_DATA_LEN(self_in, str_data, str_len);
    switch (kind & ~PRINT_EXC_SUBCLASS) {
        case PRINT_REPR:
            ko_str_print_quoted(print, str_data, str_len, false);
            break;
        case PRINT_JSON:
            ko_str_print_json(print, str_data, str_len);
            break;
        default:
            print->print_strn(print->data, (const char *)str_data, str_len);
            break;
    }
}

// The str iterator: {base, next function, the string, byte offset of the next character}.
struct str_it_t {
    ko_obj_base_t base;
    ko_iternext_fun_t iternext;
    ko_obj_t str;
    size_t cur;
};

static ko_obj_t str_it_iternext(ko_obj_t self_in) {
    str_it_t *self = (str_it_t *)KO_OBJ_TO_PTR(self_in);
    GET_STR_DATA_LEN(self->str, str_data, str_len);
    if (self->cur >= str_len) {
        return KO_OBJ_NULL;
    }
    const uint8_t *s = str_data + self->cur;
    size_t n = 1;
    while (self->cur + n < str_len && UTF8_IS_CONT(s[n])) {
        ++n;
    }
    self->cur += n;
    return str_new_char(s, n);
}

static ko_obj_t str_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf) {
    str_it_t *o = ko_obj_polymorph_iter_new<str_it_t>(iter_buf, str_it_iternext);
    o->str = self_in;
    o->cur = 0;
    return KO_OBJ_FROM_PTR(o);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_str, KO_QSTR_str, KO_TYPE_FLAG_PRINT_JSON,
                         make_new, ko_obj_str_make_new,
                         print, str_print,
                         unary_op, str_unary_op,
                         binary_op, ko_obj_str_binary_op,
                         subscr, str_subscr,
                         getiter, str_getiter,
                         buffer, ko_obj_str_get_buffer,
                         locals_dict, (ko_obj_dict_t *)&ko_obj_str_locals_dict);
