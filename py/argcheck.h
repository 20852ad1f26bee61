// Argument parsing and validation for native functions.
//
// Native functions receive (n_args, n_kw, args) where args holds the positional values and
// then (name, value) pairs. ko_arg_check_num_sig checks counts against a packed signature
// word; ko_arg_parse_all matches arguments against a read-only table of ko_arg_t.
#pragma once

#include "py/obj.h"
#include "py/map.h"

// Flags of a parameter declaration: its kind (low byte) and whether it must be given and may
// only be given by keyword.
enum {
    KO_ARG_BOOL = 0x001,  // parsed with the truth of the argument
    KO_ARG_INT = 0x002,   // parsed with ko_obj_get_int (TypeError for a non-int)
    KO_ARG_OBJ = 0x003,   // the object itself
    KO_ARG_KIND_MASK = 0x0ff,
    KO_ARG_REQUIRED = 0x100,
    KO_ARG_KW_ONLY = 0x200,
};

// A parsed argument (or a declaration's default), as its kind says.
union ko_arg_val_t {
    bool u_bool;
    ko_int_t u_int;
    ko_obj_t u_obj;
    ko_rom_obj_t u_rom_obj;
};

// A parameter declaration: its name, flags and default (used when it is not given).
struct ko_arg_t {
    uint16_t qst;
    uint16_t flags;
    ko_arg_val_t defval;
};
// Two 16-bit fields plus a 4-byte union; a larger union member or an extra field breaks the build
// here.
static_assert(sizeof(ko_arg_t) == 8, "parameter declarations are 8 bytes");

// A constant member of an enumeration visible to Python (digitalio.Direction.INPUT ...).
struct fw_enum_obj_t {
    // Has to stay first, so that a pointer to the member is also a pointer to its object header,
    // from which the type is read.
    ko_obj_base_t base;
    // Sixteen bits signed, so a search for a value outside -32768 to 32767 finds no member.
    int16_t value;
    int16_t name;  // qstr
};

// Counts: raises TypeError unless n_args lies within the signature's bounds and, when the
// signature takes no keywords, n_kw is 0. sig is KO_OBJ_FUN_MAKE_SIG(min, max, takes_kw).
void ko_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
static inline void ko_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max, bool takes_kw) {
    // Only 16 bits of the maximum are read back, so 0xffff is the largest limit that can be
    // expressed.
    ko_arg_check_num_sig(n_args, n_kw, KO_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw));
}
// Matches n_pos positional values and the keywords of `kws` (NULL for none) against the
// n_allowed declarations, in order, and writes one value per declaration into out_vals
// (the default when not given). Raises TypeError for a missing required argument, a
// positional value for a keyword-only parameter, extra positional values and a keyword that
// matches no parameter taken by keyword; kind conversions may raise too. Allocates nothing.
void ko_arg_parse_all(size_t n_pos, const ko_obj_t *pos, ko_map_t *kws, size_t n_allowed, const ko_arg_t *allowed,
                      ko_arg_val_t *out_vals);
// The same for a call's argument array: n_pos values, then n_kw (name, value) pairs.
void ko_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ko_obj_t *args, size_t n_allowed,
                               const ko_arg_t *allowed, ko_arg_val_t *out_vals);

// Validators: each returns its first argument when it is valid and otherwise raises with a
// uniform message naming arg_name. Integer bounds are inclusive.
// ValueError "%q must be >= %d", "%q must be <= %d", "%q must be %d" or "%q must be %d-%d".
ko_int_t ko_arg_validate_int_min(ko_int_t i, ko_int_t min, qstr arg_name);
ko_int_t ko_arg_validate_int_max(ko_int_t i, ko_int_t max, qstr arg_name);
ko_int_t ko_arg_validate_int(ko_int_t i, ko_int_t required_i, qstr arg_name);
ko_int_t ko_arg_validate_int_range(ko_int_t i, ko_int_t min, ko_int_t max, qstr arg_name);
// ValueError "%q must be %d-%d" unless min <= f <= max (a NaN is out of range).
ko_float_t ko_arg_validate_float_range(ko_float_t f, ko_int_t min, ko_int_t max, qstr arg_name);
// The float value of float_in (default_for_null when it is NULL); TypeError if it is no
// number, ValueError if it is negative.
ko_float_t ko_arg_validate_obj_float_non_negative(ko_obj_t float_in, ko_float_t default_for_null, qstr arg_name);
// The number as a float or an int; TypeError "%q must be of type %q, not %q" otherwise.
ko_float_t ko_arg_validate_type_float(ko_obj_t obj, qstr arg_name);
ko_int_t ko_arg_validate_type_int(ko_obj_t obj, qstr arg_name);
// obj itself if its type is exactly `type` (or it is None, for _or_none); TypeError otherwise.
ko_obj_t ko_arg_validate_type(ko_obj_t obj, const ko_obj_type_t *type, qstr arg_name);
ko_obj_t ko_arg_validate_type_or_none(ko_obj_t obj, const ko_obj_type_t *type, qstr arg_name);
// ValueError "%q length must be ..." for a length out of bounds.
size_t ko_arg_validate_length_min(size_t length, size_t min, qstr arg_name);
size_t ko_arg_validate_length_max(size_t length, size_t max, qstr arg_name);
size_t ko_arg_validate_length(size_t length, size_t required_length, qstr arg_name);
size_t ko_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name);
// IndexError "%q out of range" unless min <= index <= max.
ko_int_t ko_arg_validate_index_range(ko_int_t index, ko_int_t min, ko_int_t max, qstr arg_name);

// ValueError "Invalid %q".
[[noreturn]] void ko_arg_error_invalid(qstr arg_name);
// NotImplementedError for a keyword argument a native function does not take by keyword.
[[noreturn]] void ko_arg_error_unimpl_kw(void);
// ValueError for a hardware object used after deinit().
[[noreturn]] void raise_deinited_error(void);

// Defining an enumeration: each member is a constant record of the enumeration's type,
//   FW_ENUM_MEMBER(digitalio_pull_type, digitalio_pull_up_obj, PULL_UP, KO_QSTR_UP);
// listed in the type's read-only locals table, and the type prints its members as
// module.Type.NAME:
//   FW_ENUM_TYPE(digitalio_pull_type, KO_QSTR_Pull, KO_QSTR_digitalio, &digitalio_pull_locals_dict);
#define FW_ENUM_MEMBER(type_obj, member_obj, value, name_qstr) \
    extern const fw_enum_obj_t member_obj;                     \
    const fw_enum_obj_t member_obj = {{&type_obj}, (int16_t)(value), (int16_t)(name_qstr)}
#define FW_ENUM_TYPE(type_obj, type_qstr, module_qstr, locals)                                      \
    static void type_obj##_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) { \
        fw_enum_obj_print_helper(module_qstr, print, self_in, kind);                                 \
    }                                                                                                \
    KO_DEFINE_CONST_OBJ_TYPE(type_obj, type_qstr, KO_TYPE_FLAG_NONE, print, type_obj##_print, locals_dict, (ko_obj_dict_t *)(locals))

// The member of enumeration `type` whose value is `value`, or None.
ko_obj_t fw_enum_find(const ko_obj_type_t *type, int value);
// The value of enumeration member obj; TypeError if obj is not a member of `type`.
int fw_enum_value(const ko_obj_type_t *type, ko_obj_t obj, qstr arg_name);
// Prints a member as module.Type.NAME (module is a qstr).
void fw_enum_obj_print_helper(uint16_t module, const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind);
