// msgpack.ExtType (shared-bindings/msgpack/ExtType.h): construction with a checked code, and
// the code and data attributes.
#include "shared-bindings/msgpack/ExtType.h"

#include "py/print.h"
#include "py/runtime.h"

// Makes, prints and edits the value pair that msgpack uses for extension data. Python construction
// goes through exttype_make_new, which checks the code and then calls this allocator, while native
// code may call it directly with a code outside 0 to 127. The attribute handler repeats the range
// check on assignment, so Python code cannot store a negative code either way.
ko_obj_t mod_msgpack_exttype_new(int32_t code, ko_obj_t data) {
    mod_msgpack_extype_obj_t *self = ko_obj_malloc(mod_msgpack_extype_obj_t, &mod_msgpack_exttype_type);
    self->code = code;
    self->data = data;
    return KO_OBJ_FROM_PTR(self);
}

static ko_obj_t exttype_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    enum { ARG_code, ARG_data };
    static const ko_arg_t allowed[] = {
        {KO_QSTR_code, KO_ARG_REQUIRED | KO_ARG_INT, {.u_int = 0}},
        {KO_QSTR_data, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed)];
    ko_arg_parse_all_kw_array(n_args, n_kw, args, KO_ARRAY_SIZE(allowed), allowed, vals);
    ko_int_t code = ko_arg_validate_int_range(vals[ARG_code].u_int, 0, 127, KO_QSTR_code);
    return mod_msgpack_exttype_new((int32_t)code, vals[ARG_data].u_obj);
}

static void exttype_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    const mod_msgpack_extype_obj_t *self = (const mod_msgpack_extype_obj_t *)KO_OBJ_TO_PTR(self_in);
    ko_printf(print, "ExtType(code=%d, data=", (int)self->code);
    // The repr form keeps quotes and prefixes, so text and bytes as data can be told apart in the
    // output.
    ko_obj_print_helper(print, self->data, PRINT_REPR);
    ko_print_str(print, ")");
}

static void exttype_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    mod_msgpack_extype_obj_t *self = (mod_msgpack_extype_obj_t *)KO_OBJ_TO_PTR(self_in);
    // Leaving dest untouched tells the caller that the attribute was not handled.
    if (attr != KO_QSTR_code && attr != KO_QSTR_data) {
        return;
    }
    // An empty dest[0] means a read. Otherwise dest[1] holds the value to store, or is empty for a
    // delete.
    if (dest[0] == KO_OBJ_NULL) {
        dest[0] = attr == KO_QSTR_code ? KO_OBJ_NEW_SMALL_INT(self->code) : self->data;
        return;
    }
    if (dest[1] == KO_OBJ_NULL) {
        return;  // the attributes cannot be deleted: AttributeError from the caller
    }
    if (attr == KO_QSTR_code) {
        ko_int_t code = ko_obj_get_int(dest[1]);
        // The test comes before the assignment, so a refused code such as 128 leaves the old one
        // in place.
        if (code < 0 || code > 127) {
            ko_raise_AttributeError(KO_ERROR_TEXT("code outside range 0~127"));
        }
        self->code = (int32_t)code;
    } else {
        self->data = dest[1];
    }
    // Clearing dest[0] reports that the store was done; without it the caller would take the
    // assignment as refused.
    dest[0] = KO_OBJ_NULL;
}

KO_DEFINE_CONST_OBJ_TYPE(mod_msgpack_exttype_type, KO_QSTR_ExtType, KO_TYPE_FLAG_NONE,
                         make_new, exttype_make_new,
                         print, exttype_print,
                         attr, exttype_attr);
