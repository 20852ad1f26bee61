// Argument checking and validation for native functions (see py/argcheck.h).
#include "py/argcheck.h"

#include "py/exception.h"

// Checks the arguments of native functions and converts them to C values, raising a Python
// exception when they do not fit. A function with a simple signature has its counts tested against
// one packed word; one with named parameters has them matched against a table, which fills an
// array of values in table order. The validators then narrow single values and hand them back, so
// a call can stand inside an expression and the code after it sees only accepted values. The
// enumeration helpers at the end convert between C integers and the constant objects Python sees.
void ko_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    // Bit 0 of sig says whether keywords are taken, bits 1 to 16 hold the maximum and the bits
    // from 17 up the minimum. For 2 to 3 arguments without keywords sig is (2 << 17) | (3 << 1) =
    // 262150, which unpacks to 2, 3 and false.
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xffff;
    bool takes_kw = sig & 1;

    if (n_kw && !takes_kw) {
        ko_raise_TypeError(KO_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    // Only positional arguments are counted here. A fixed count gets its own message; otherwise a
    // shortfall is reported as the number missing, so 1 given of at least 2 says 1.
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    (int)n_args_min, (int)n_args);
        }
    } else {
        if (n_args < n_args_min) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("function missing %d required positional arguments"),
                                    (int)(n_args_min - n_args));
        } else if (n_args > n_args_max) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("function expected at most %d arguments, got %d"),
                                    (int)n_args_max, (int)n_args);
        }
    }
}

// out_vals needs room for n_allowed entries, and out_vals[i] belongs to allowed[i], so callers
// index it with an enum kept in the order of their table. kws may be null.
void ko_arg_parse_all(size_t n_pos, const ko_obj_t *pos, ko_map_t *kws, size_t n_allowed, const ko_arg_t *allowed,
                      ko_arg_val_t *out_vals) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        ko_obj_t given_arg;
        if (i < n_pos) {
            // Positional arguments fill the table from the front, so reaching a keyword-only entry
            // with one means too many were given. For storage.mount(fs, "/sd", True) this happens
            // at index 2, readonly.
            if (allowed[i].flags & KO_ARG_KW_ONLY) {
                goto extra_positional;
            }
            pos_found++;
            given_arg = pos[i];
        } else {
            ko_map_elem_t *kw = nullptr;
            if (kws != nullptr) {
                kw = ko_map_lookup(kws, KO_OBJ_NEW_QSTR(allowed[i].qst), KO_MAP_LOOKUP);
            }
            if (kw == nullptr) {
                if (allowed[i].flags & KO_ARG_REQUIRED) {
                    ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' argument required"), (qstr)allowed[i].qst);
                }
                // The default is copied as it stands, without the conversion below, so it must
                // already be in the union member that fits the entry's kind.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            // Counting the keywords used is enough to notice leftovers after the loop, without
            // marking entries in the caller's map.
            kws_found++;
            given_arg = kw->value;
        }
        // A bool entry accepts any object and takes its truth value; an int entry goes through
        // ko_obj_get_int. Other kinds are stored unchecked, and the caller has to validate the
        // object, as storage_mount does.
        switch (allowed[i].flags & KO_ARG_KIND_MASK) {
            case KO_ARG_BOOL:
                out_vals[i].u_bool = ko_obj_is_true(given_arg);
                break;
            case KO_ARG_INT:
                out_vals[i].u_int = ko_obj_get_int(given_arg);
                break;
            default:
                out_vals[i].u_obj = given_arg;
                break;
        }
    }
    // True when there are more positional arguments than table entries: 4 given for 3 entries
    // leaves pos_found at 3. The keyword-only case above jumps to the same raise.
    if (pos_found < n_pos) {
    extra_positional:
        ko_raise_TypeError(KO_ERROR_TEXT("extra positional arguments given"));
    }
    if (kws != nullptr && kws_found < kws->used) {
        // Name the first keyword that matches no parameter taken by keyword; a keyword for a
        // parameter already filled positionally counts as unexpected too.
        for (size_t j = 0; j < kws->alloc; j++) {
            if (!ko_map_slot_is_filled(kws, j)) {
                continue;
            }
            ko_obj_t key = kws->table[j].key;
            bool matched = false;
            for (size_t i = n_pos; i < n_allowed; i++) {
                if (ko_obj_equal(KO_OBJ_NEW_QSTR(allowed[i].qst), key)) {
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                ko_raise_TypeError_varg(KO_ERROR_TEXT("unexpected keyword argument '%q'"), ko_obj_str_get_qstr(key));
            }
        }
        // Reached when each keyword matches a parameter but the counts still differ, as when a
        // wrapped array holds the same keyword twice: the lookup uses one of the two, so kws_found
        // is 1 and used is 2.
        ko_raise_TypeError(KO_ERROR_TEXT("extra keyword arguments given"));
    }
}

void ko_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ko_obj_t *args, size_t n_allowed,
                               const ko_arg_t *allowed, ko_arg_val_t *out_vals) {
    // The keyword pairs follow the positional arguments; wrap them without copying.
    ko_map_t kw_args;
    // n_kw counts pairs, so args must hold n_pos + 2 * n_kw objects. With 2 positional arguments
    // and 1 keyword, args[2] is the name and args[3] its value. The map points into args and lives
    // only for this call.
    ko_map_init_fixed_table(&kw_args, n_kw, args + n_pos);
    ko_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

// ---------------------------------------------------------------------------
// Validators: each returns its input when valid and raises with a uniform message otherwise.

ko_int_t ko_arg_validate_int_min(ko_int_t i, ko_int_t min, qstr arg_name) {
    if (i < min) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be >= %d"), arg_name, (int)min);
    }
    return i;
}

ko_int_t ko_arg_validate_int_max(ko_int_t i, ko_int_t max, qstr arg_name) {
    if (i > max) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be <= %d"), arg_name, (int)max);
    }
    return i;
}

ko_int_t ko_arg_validate_int(ko_int_t i, ko_int_t required_i, qstr arg_name) {
    if (i != required_i) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d"), arg_name, (int)required_i);
    }
    return i;
}

ko_int_t ko_arg_validate_int_range(ko_int_t i, ko_int_t min, ko_int_t max, qstr arg_name) {
    // Both ends are allowed: with 0 and 255, the value 255 passes and 256 raises.
    if (i < min || i > max) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return i;
}

ko_float_t ko_arg_validate_float_range(ko_float_t f, ko_int_t min, ko_int_t max, qstr arg_name) {
    // Written as a negated "inside" test so that NaN is refused: its comparisons are all false,
    // and testing for "outside" would let it through.
    if (!(f >= (ko_float_t)min && f <= (ko_float_t)max)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return f;
}

ko_float_t ko_arg_validate_obj_float_non_negative(ko_obj_t float_in, ko_float_t default_for_null, qstr arg_name) {
    // KO_OBJ_NULL stands for an argument that was left out. The default replaces it and still goes
    // through the sign check below.
    ko_float_t f = float_in == KO_OBJ_NULL ? default_for_null : ko_arg_validate_type_float(float_in, arg_name);
    if (f < (ko_float_t)0.0) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be >= %d"), arg_name, 0);
    }
    return f;
}

ko_float_t ko_arg_validate_type_float(ko_obj_t obj, qstr arg_name) {
    ko_float_t a_float;
    // The test is whether the object converts to a float, not what its exact type is.
    if (!ko_obj_get_float_maybe(obj, &a_float)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)KO_QSTR_float,
                                (qstr)ko_obj_get_type(obj)->name);
    }
    return a_float;
}

ko_int_t ko_arg_validate_type_int(ko_obj_t obj, qstr arg_name) {
    ko_int_t an_int;
    if (!ko_obj_get_int_maybe(obj, &an_int)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)KO_QSTR_int,
                                (qstr)ko_obj_get_type(obj)->name);
    }
    return an_int;
}

ko_obj_t ko_arg_validate_type(ko_obj_t obj, const ko_obj_type_t *type, qstr arg_name) {
    // Types are compared by identity, so an instance of a subclass is refused. Callers depend on
    // this when they cast the object to the type's C struct.
    if (ko_obj_get_type(obj) != type) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)type->name,
                                (qstr)ko_obj_get_type(obj)->name);
    }
    return obj;
}

ko_obj_t ko_arg_validate_type_or_none(ko_obj_t obj, const ko_obj_type_t *type, qstr arg_name) {
    // None passes too, so a caller must test the result for it before casting.
    if (obj != ko_const_none && ko_obj_get_type(obj) != type) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, (qstr)type->name,
                                (qstr)KO_QSTR_None, (qstr)ko_obj_get_type(obj)->name);
    }
    return obj;
}

// The length validators mirror the integer ones on unsigned sizes, with inclusive bounds; only the
// message differs, naming the length rather than the value.
size_t ko_arg_validate_length_min(size_t length, size_t min, qstr arg_name) {
    if (length < min) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q length must be >= %d"), arg_name, (int)min);
    }
    return length;
}

size_t ko_arg_validate_length_max(size_t length, size_t max, qstr arg_name) {
    if (length > max) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q length must be <= %d"), arg_name, (int)max);
    }
    return length;
}

size_t ko_arg_validate_length(size_t length, size_t required_length, qstr arg_name) {
    if (length != required_length) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q length must be %d"), arg_name, (int)required_length);
    }
    return length;
}

size_t ko_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name) {
    if (length < min || length > max) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q length must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return length;
}

ko_int_t ko_arg_validate_index_range(ko_int_t index, ko_int_t min, ko_int_t max, qstr arg_name) {
    // max is the last valid index, not the length: for 8 items pass 7. Negative indexes are not
    // counted from the end, so with min 0 an index of -1 raises IndexError.
    if (index < min || index > max) {
        ko_raise_IndexError_varg(KO_ERROR_TEXT("%q out of range"), arg_name);
    }
    return index;
}

// For callers that made the test themselves and only need the uniform message, such as
// storage_mount for a path without a leading '/'.
void ko_arg_error_invalid(qstr arg_name) {
    ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), arg_name);
}

void ko_arg_error_unimpl_kw(void) {
    ko_raise_msg(&ko_type_NotImplementedError,
                 KO_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}

void raise_deinited_error(void) {
    ko_raise_ValueError(KO_ERROR_TEXT("Object has been deinitialized and can no longer be used. "
                                      "Create a new object."));
}

// ---------------------------------------------------------------------------
// Enumerations visible to Python: a type whose locals table lists constant members.

ko_obj_t fw_enum_find(const ko_obj_type_t *type, int value) {
    if (!KO_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return ko_const_none;
    }
    const ko_map_t *map = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    // Walks the first used slots without checking whether they are filled, so the table must be
    // packed, as a constant one is.
    for (size_t i = 0; i < map->used; i++) {
        ko_obj_t v = map->table[i].value;
        // The type test comes before the cast because a locals table may also hold other objects.
        // If two members share a value, the first one listed is returned; if none has it, the
        // result is None rather than an exception.
        if (ko_obj_is_type(v, type) && ((const fw_enum_obj_t *)KO_OBJ_TO_PTR(v))->value == value) {
            return v;
        }
    }
    return ko_const_none;
}

int fw_enum_value(const ko_obj_type_t *type, ko_obj_t obj, qstr arg_name) {
    // The inverse of fw_enum_find. The check must come first, since the cast below reads the
    // object as an enumeration member.
    ko_arg_validate_type(obj, type, arg_name);
    return ((const fw_enum_obj_t *)KO_OBJ_TO_PTR(obj))->value;
}

void fw_enum_obj_print_helper(uint16_t module, const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    const fw_enum_obj_t *self = (const fw_enum_obj_t *)KO_OBJ_TO_PTR(self_in);
    // Prints module, type and member name joined by dots; kind is ignored, so str and repr give
    // the same text.
    ko_printf(print, "%q.%q.%q", (qstr)module, (qstr)ko_obj_get_type(self_in)->name, (qstr)self->name);
}
