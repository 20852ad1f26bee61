// The slice type: {base, start, stop, step}, each an arbitrary object, None when absent
// (py/sequence.h). Slices are immutable, unhashable (their unary_op answers nothing) and
// compare equal only to themselves.
#include "py/runtime.h"
#include "py/sequence.h"

// Builds slice records and hands their fields back, to native callers through ko_obj_slice_get and
// to Python code through attribute loads. The Python constructor also goes through
// ko_obj_new_slice, which stores the three objects as given, with no type check. Numbers matter
// only in indices(), which passes the slice and a length to ko_obj_slice_indices.
ko_obj_t ko_obj_new_slice(ko_obj_t start, ko_obj_t stop, ko_obj_t step) {
    ko_obj_slice_t *o = ko_obj_malloc(ko_obj_slice_t, &ko_type_slice);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return KO_OBJ_FROM_PTR(o);
}

void ko_obj_slice_get(ko_obj_t slice, ko_obj_t *start, ko_obj_t *stop, ko_obj_t *step) {
    const ko_obj_slice_t *self = (const ko_obj_slice_t *)KO_OBJ_TO_PTR(slice);
    *start = self->start;
    *stop = self->stop;
    *step = self->step;
}

static ko_obj_t slice_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    // ko_obj_new_slice takes no type and stamps ko_type_slice on each record, so a subclass's type
    // would be lost; it is refused instead.
    if (type != &ko_type_slice) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("Cannot subclass slice"));
    }
    ko_arg_check_num(n_args, n_kw, 1, 3, false);
    // A lone argument is the stop, not the start: slice(5) becomes slice(None, 5, None), while
    // slice(1, 5) becomes slice(1, 5, None).
    if (n_args == 1) {
        return ko_obj_new_slice(ko_const_none, args[0], ko_const_none);
    }
    return ko_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : ko_const_none);
}

static void slice_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    const ko_obj_slice_t *o = (const ko_obj_slice_t *)KO_OBJ_TO_PTR(o_in);
    ko_print_str(print, "slice(");
    // The fields print as repr whatever kind was asked for, so a string bound keeps its quotes.
    ko_obj_print_helper(print, o->start, PRINT_REPR);
    ko_print_str(print, ", ");
    ko_obj_print_helper(print, o->stop, PRINT_REPR);
    ko_print_str(print, ", ");
    ko_obj_print_helper(print, o->step, PRINT_REPR);
    ko_print_str(print, ")");
}

// Answers nothing: slices are unhashable and always true.
static ko_obj_t slice_unary_op(ko_unary_op_t op, ko_obj_t o_in) {
    return KO_OBJ_NULL;
}

static ko_obj_t slice_indices(ko_obj_t self_in, ko_obj_t length_obj) {
    ko_int_t length = ko_obj_get_int(length_obj);
    // A negative length is rejected before the bounds are resolved against it; zero is accepted.
    if (length < 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("length should not be negative"));
    }
    ko_bound_slice_t b;
    ko_obj_slice_indices(self_in, length, &b);
    ko_obj_t items[3] = {KO_OBJ_NEW_SMALL_INT(b.start), KO_OBJ_NEW_SMALL_INT(b.stop), KO_OBJ_NEW_SMALL_INT(b.step)};
    return ko_obj_new_tuple(3, items);
}
KO_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

// A load arrives with dest[0] null, and an unknown name leaves it so.
static void slice_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // read-only
    }
    const ko_obj_slice_t *self = (const ko_obj_slice_t *)KO_OBJ_TO_PTR(self_in);
    if (attr == KO_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == KO_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == KO_QSTR_step) {
        dest[0] = self->step;
    } else if (attr == KO_QSTR_indices) {
        // Function and self are returned as a pair, so the call receives this slice as its first
        // argument.
        dest[0] = KO_OBJ_FROM_PTR(&slice_indices_obj);
        dest[1] = self_in;
    }
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_slice, KO_QSTR_slice, KO_TYPE_FLAG_NONE, make_new, slice_make_new, print, slice_print,
                         unary_op, slice_unary_op, attr, slice_attr);
