// Helpers shared by the files that implement str and bytes (objstr*.cpp); not for other
// subsystems.
//
// The methods of the shared table are called with `self` being an interned string, a
// str/bytes record, a user subclass instance of str or bytes, or (through the bytearray and
// array windows of the table) any object with a readable buffer. str_self_data and
// str_self_type reduce all of these to bytes and a native type.
#pragma once

#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/unicode.h"
#include "py/vstr.h"


// True for the value words and records that are strings of this file family: interned
// strings and objects whose type uses the str/bytes binary-op slot.
static inline bool str_is_str_or_bytes(ko_const_obj_t o) {
    return KO_OBJ_IS_QSTR(o) ||
           (KO_OBJ_IS_OBJ(o) &&
            KO_OBJ_TYPE_GET_SLOT_OR_NULL(((const ko_obj_base_t *)o)->type, binary_op) == ko_obj_str_binary_op);
}

// The native object behind self: self itself, or for a user subclass of str or bytes its
// native part. KO_OBJ_NULL for anything else.
ko_obj_t str_native_general(ko_obj_t self_in);
// The bytes of self (see the file comment). Raises TypeError for an object with no readable
// buffer.
const uint8_t *str_self_data_general(ko_obj_t self_in, size_t *len);

// A str or bytes record of the built-in type itself (the common case, answered in line).
static inline bool str_is_exact_record(ko_obj_t o) {
    if (!KO_OBJ_IS_OBJ(o)) {
        return false;
    }
    const ko_obj_type_t *t = ((const ko_obj_base_t *)KO_OBJ_TO_PTR(o))->type;
    return t == &ko_type_str || t == &ko_type_bytes;
}

static inline ko_obj_t str_native(ko_obj_t self_in) {
    if (KO_OBJ_IS_QSTR(self_in) || str_is_exact_record(self_in)) {
        return self_in;
    }
    return str_native_general(self_in);
}

static inline const uint8_t *str_self_data(ko_obj_t self_in, size_t *len) {
    if (KO_OBJ_IS_QSTR(self_in)) {
        return qstr_data(KO_OBJ_QSTR_VALUE(self_in), len);
    }
    if (str_is_exact_record(self_in)) {
        const ko_obj_str_t *s = (const ko_obj_str_t *)KO_OBJ_TO_PTR(self_in);
        *len = s->len;
        return s->data;
    }
    return str_self_data_general(self_in, len);
}
// The type results of a method on self have: str, bytes, bytearray (or the buffer object's
// own type for other buffer objects).
const ko_obj_type_t *str_self_type(ko_obj_t self_in);
// The bytes of a method argument that must have the same kind of type as self (bytes and
// bytearray count as one kind); raises the implicit-conversion TypeError otherwise.
const uint8_t *str_arg_data(const ko_obj_type_t *self_type, ko_obj_t arg, size_t *len);

// The empty value of a type (an interned empty str or the constant empty bytes; a new empty
// bytearray).
ko_obj_t str_empty_of_type(const ko_obj_type_t *type);

// str: the character count of a text; other types: its byte count.
static inline size_t str_len_of_type(const ko_obj_type_t *type, const uint8_t *data, size_t len) {
    return type == &ko_type_str ? utf8_charlen(data, len) : len;
}

// A single character (1 to 4 bytes) as an interned string. Allocates only the first time a
// character is met in a run.
ko_obj_t str_new_char(const uint8_t *data, size_t len);
