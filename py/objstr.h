// String and bytes objects.
//
// A str is either an interned string (the qstr value word) or a heap record ko_obj_str_t
// holding UTF-8 bytes; bytes objects use the same record with type `bytes`. The data is
// followed by a NUL that is not counted in len, and is never modified after creation.
//
// Invariants:
// - The text of a str is always well-formed UTF-8; lengths, indices and slices of a str count
//   characters, everything else (search, split, strip, case) works on bytes.
// - A heap str never holds a text that is interned at the time it is made: constructors look
//   the text up in the qstr pools first and return the interned value when there is one.
// - `data` of a heap record points at the first byte of its own heap block (or into
//   read-only memory), so a record that shares another object's bytes keeps them alive.
// - The low 8 bits of `hash` are the qstr hash of the bytes (0 = not computed yet: records
//   whose bytes were filled by the caller, long texts, records in read-only tables). In a
//   str record on the heap bits 8 to 30 may hold 1 + the number of characters, filled in
//   when first needed (0 = not counted yet); read the two with str_record_hash and
//   str_char_count. Bit 31 marks a str whose data block is a growable text buffer (below).
// - A growable text buffer is a data block with room after the text and, in its last four
//   bytes, the length of the longest text any record made of it has. Concatenation appends
//   in place when its left operand's text ends where that length says (no other record
//   has written past it), and makes a new record over the same block: appending to a string
//   in a loop copies each piece once instead of the whole text every time. The records made
//   before keep their own lengths, so their texts never change; only the NUL after them may
//   be overwritten (ko_obj_str_get_str copies such a text to terminate it).
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/qstr.h"

struct vstr_t;

struct ko_obj_str_t {
    ko_obj_base_t base;
    size_t hash;  // qstr hash of the bytes in the low 8 bits, see above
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

// The parts of a record's `hash` field.
#define KO_STR_HASH_MASK ((size_t)0xff)
#define KO_STR_CHARS_SHIFT (8)
#define KO_STR_CHARS_MASK ((size_t)0x7fffff)
#define KO_STR_FLAG_GROWABLE ((size_t)1 << 31)
static inline size_t str_record_hash(const ko_obj_str_t *o) {
    return o->hash & KO_STR_HASH_MASK;
}

// Records the character count of a heap str record (when it fits the field).
static inline void str_set_char_count(ko_obj_str_t *o, size_t chars) {
    if (chars + 1 <= KO_STR_CHARS_MASK) {
        o->hash = (o->hash & ~(KO_STR_CHARS_MASK << KO_STR_CHARS_SHIFT)) | ((chars + 1) << KO_STR_CHARS_SHIFT);
    }
}

// A read-only str or bytes object over a C literal (for tables of constant objects).
#define KO_DEFINE_STR_OBJ(obj_name, str) \
    const ko_obj_str_t obj_name = {{&ko_type_str}, 0, sizeof(str) - 1, (const uint8_t *)str}
#define KO_DEFINE_BYTES_OBJ(obj_name, str) \
    const ko_obj_str_t obj_name = {{&ko_type_bytes}, 0, sizeof(str) - 1, (const uint8_t *)str}

// ---------------------------------------------------------------------------
// Constructors (the common ones are declared in py/obj.h).

// A new record of `type` (str or bytes) with a copy of the bytes; with data NULL only the
// record and a zeroed len + 1 byte buffer are made for the caller to fill. Never interns.
ko_obj_t ko_obj_new_str_copy(const ko_obj_type_t *type, const uint8_t *data, size_t len);
// str (interned when possible, no UTF-8 check), bytearray, or otherwise bytes.
ko_obj_t ko_obj_new_str_of_type(const ko_obj_type_t *type, const uint8_t *data, size_t len);
// Takes the vstr's buffer over (the vstr is left empty) as a str (interned when possible),
// a bytearray, or otherwise bytes. No UTF-8 check.
ko_obj_t ko_obj_new_str_type_from_vstr(const ko_obj_type_t *type, vstr_t *vstr);
// As ko_obj_new_str_from_vstr without the UTF-8 check.
ko_obj_t ko_obj_new_str_from_utf8_vstr(vstr_t *vstr);
ko_obj_t ko_obj_new_bytes_of_zeros(size_t len);

// As ko_obj_str_get_data for a value known to be a str or bytes.
const char *ko_obj_str_get_data_no_check(ko_obj_t self_in, size_t *len);
// Raises TypeError "can't convert '%q' object to %q implicitly".
[[noreturn]] void ko_obj_str_bad_implicit_conversion(ko_obj_t self_in);

// bytearray (py/objarray.cpp): a copy of n bytes, and one over memory the caller hands over.
ko_obj_t ko_obj_new_bytearray(size_t n, const void *items);
ko_obj_t ko_obj_new_bytearray_by_ref(size_t n, void *items);

// ---------------------------------------------------------------------------
// Slots and helpers shared by str, bytes, bytearray and array.

ko_obj_t ko_obj_str_make_new(const ko_obj_type_t *type_in, size_t n_args, size_t n_kw, const ko_obj_t *args);
ko_obj_t ko_obj_bytes_make_new(const ko_obj_type_t *type_in, size_t n_args, size_t n_kw, const ko_obj_t *args);
// The binary_op slot of str and bytes; a type uses it exactly when its objects are strings.
ko_obj_t ko_obj_str_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in);
ko_int_t ko_obj_str_get_buffer(ko_obj_t self_in, ko_buffer_info_t *bufinfo, ko_uint_t flags);

// Writes the bytes in quotes with escapes: the repr of a str (UTF-8 characters decoded) or,
// with is_bytes, of a bytes object (without the leading b).
void ko_str_print_quoted(const ko_print_t *print, const uint8_t *str_data, size_t str_len, bool is_bytes);
// Writes a str as a JSON string.
void ko_str_print_json(const ko_print_t *print, const uint8_t *str_data, size_t str_len);

// The number of characters of a str (self: an interned string, a str record or
// KO_OBJ_NULL when only the bytes are known). A heap record keeps the count once made, so
// asking again is constant time.
size_t str_char_count(ko_obj_t self, const uint8_t *data, size_t len);
// The position in a str or bytes of `index`: characters for str, bytes otherwise. Raises
// TypeError for a non-integer and IndexError outside the text unless is_slice, which clamps.
// self is the native str the bytes belong to, or KO_OBJ_NULL: with it, an ASCII text
// converts in constant time and another remembers recent conversions.
const uint8_t *str_index_to_ptr(const ko_obj_type_t *type, const uint8_t *self_data, size_t self_len,
                                ko_obj_t index, bool is_slice, ko_obj_t self = KO_OBJ_NULL);
// The character index of byte position p (at a character start) in a str; self as above.
size_t str_ptr_to_index(ko_obj_t self, const uint8_t *data, size_t len, const uint8_t *p);
// The first (direction 1) or last (direction -1) occurrence of the needle, or NULL. An empty
// needle matches at the first position tried.
const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen,
                             int direction);

// The two formatting engines. Both return an object of the format's own type.
ko_obj_t ko_obj_str_modulo_format(ko_obj_t pattern, size_t n_args, const ko_obj_t *args, ko_obj_t dict);
ko_obj_t ko_obj_str_format(size_t n_args, const ko_obj_t *args, ko_map_t *kwargs);

// A parsed format spec: [[fill]align][sign][#][0][width][,|_][.precision][type].
// Absent parts are 0, width and precision -1.
struct ko_format_spec_t {
    char fill;
    char align;
    char sign;
    bool alternate;
    bool zero;
    char grouping;
    char type;
    int width;
    int precision;
};
// Parses a whole format spec; false when characters are left over (or a number is
// too large).
bool ko_format_spec_parse(const char *spec, size_t len, ko_format_spec_t *out);

// The shared method table and the windows of it that the four types use.
#define KO_STR_LOCALS_TABLE_LEN (32)
extern const ko_rom_map_elem_t array_bytearray_str_bytes_locals_table[KO_STR_LOCALS_TABLE_LEN];
extern const ko_obj_dict_t ko_obj_array_locals_dict;
extern const ko_obj_dict_t ko_obj_bytearray_locals_dict;
extern const ko_obj_dict_t ko_obj_bytes_locals_dict;
extern const ko_obj_dict_t ko_obj_str_locals_dict;

// Methods other types place in their own tables (memoryview.hex; array.append/extend are
// implemented with the array type).
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_obj_bytes_hex_as_str_obj);
KO_DECLARE_CONST_FUN_OBJ_2(ko_obj_array_append_obj);
KO_DECLARE_CONST_FUN_OBJ_2(ko_obj_array_extend_obj);
