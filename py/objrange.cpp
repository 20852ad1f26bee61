// The range type and its iterator.
//
// A range is {base, start, stop, step} of machine integers with step != 0; its items are
// start + i * step for 0 <= i < len. Length, item and slice arithmetic is done in 64 bits so
// that ranges spanning the whole 32-bit space neither overflow nor wrap. The iterator
// {base, cur, stop, step} lives in the caller's iteration buffer, so `for i in range(n)`
// allocates nothing.
#include "py/iter_inline.h"
#include "py/runtime.h"
#include "py/sequence.h"

struct ko_obj_range_t {
    ko_obj_base_t base;
    ko_int_t start;
    ko_int_t stop;
    ko_int_t step;
};

// ---------------------------------------------------------------------------
// The iterator (its record and step are in py/iter_inline.h).

static ko_obj_t range_it_iternext(ko_obj_t o_in) {
    ko_int_t value;
    if (ko_range_it_next((ko_range_it_t *)KO_OBJ_TO_PTR(o_in), &value)) {
        return ko_obj_new_int(value);
    }
    return KO_OBJ_NULL;
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_range_it, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT, iternext,
                         range_it_iternext);

static ko_obj_t range_getiter(ko_obj_t o_in, ko_obj_iter_buf_t *iter_buf) {
    const ko_obj_range_t *o = (const ko_obj_range_t *)KO_OBJ_TO_PTR(o_in);
    ko_range_it_t *it = ko_obj_iter_new<ko_range_it_t>(iter_buf, &ko_type_range_it);
    it->cur = o->start;
    it->stop = o->stop;
    it->step = o->step;
    return KO_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------
// The range.

static int64_t range_len(const ko_obj_range_t *o) {
    int64_t n;
    if (o->step > 0) {
        n = ((int64_t)o->stop - o->start + o->step - 1) / o->step;
    } else {
        n = ((int64_t)o->stop - o->start + o->step + 1) / o->step;
    }
    return n < 0 ? 0 : n;
}

static ko_obj_t range_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 1, 3, false);
    ko_int_t start = 0, stop, step = 1;
    if (n_args == 1) {
        stop = ko_obj_get_int(args[0]);
    } else {
        start = ko_obj_get_int(args[0]);
        stop = ko_obj_get_int(args[1]);
        if (n_args == 3) {
            step = ko_obj_get_int(args[2]);
            if (step == 0) {
                ko_raise_ValueError_varg(KO_ERROR_TEXT("%q step cannot be zero"), KO_QSTR_range);
            }
        }
    }
    ko_obj_range_t *o = ko_obj_malloc(ko_obj_range_t, type);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return KO_OBJ_FROM_PTR(o);
}

static void range_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    const ko_obj_range_t *self = (const ko_obj_range_t *)KO_OBJ_TO_PTR(self_in);
    ko_printf(print, "range(%d, %d", (int)self->start, (int)self->stop);
    if (self->step == 1) {
        ko_print_str(print, ")");
    } else {
        ko_printf(print, ", %d)", (int)self->step);
    }
}

static ko_obj_t range_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    const ko_obj_range_t *self = (const ko_obj_range_t *)KO_OBJ_TO_PTR(self_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(range_len(self) > 0);
        case KO_UNARY_OP_LEN:
            return ko_obj_new_int_from_ll(range_len(self));
        default:
            return KO_OBJ_NULL;
    }
}

// Membership of an int is answered by arithmetic; anything else (1.0 in range(3)) is left to
// the runtime, which iterates and compares. Equality is identity.
static ko_obj_t range_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    const ko_obj_range_t *self = (const ko_obj_range_t *)KO_OBJ_TO_PTR(lhs);
    if (op != KO_BINARY_OP_CONTAINS || !ko_obj_is_int(rhs)) {
        return KO_OBJ_NULL;
    }
    ko_int_t v;
    if (!KO_OBJ_IS_SMALL_INT(rhs)) {
        // a big int outside the machine word is in no range
        if (ko_binary_op(KO_BINARY_OP_LESS, rhs, ko_obj_new_int(INT32_MIN)) == ko_const_true ||
            ko_binary_op(KO_BINARY_OP_MORE, rhs, ko_obj_new_int(INT32_MAX)) == ko_const_true) {
            return ko_const_false;
        }
        v = ko_obj_get_int(rhs);
    } else {
        v = KO_OBJ_SMALL_INT_VALUE(rhs);
    }
    bool in_bounds = self->step > 0 ? (v >= self->start && v < self->stop) : (v <= self->start && v > self->stop);
    return ko_obj_new_bool(in_bounds && ((int64_t)v - self->start) % self->step == 0);
}

// A range bound computed in 64 bits; OverflowError when it leaves the machine word.
static ko_int_t range_bound(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) {
        ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("range too large"));
    }
    return (ko_int_t)v;
}

static ko_obj_t range_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    if (value != KO_OBJ_SENTINEL) {
        return KO_OBJ_NULL;
    }
    const ko_obj_range_t *self = (const ko_obj_range_t *)KO_OBJ_TO_PTR(self_in);
    int64_t len = range_len(self);
    if (ko_obj_is_type(index, &ko_type_slice)) {
        if (len > KO_SMALL_INT_MAX) {
            ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("range too large"));
        }
        ko_bound_slice_t s;
        ko_obj_slice_indices(index, (ko_int_t)len, &s);
        ko_obj_range_t *o = ko_obj_malloc(ko_obj_range_t, &ko_type_range);
        o->start = range_bound((int64_t)self->start + (int64_t)self->step * s.start);
        o->stop = range_bound((int64_t)self->start + (int64_t)self->step * s.stop);
        o->step = range_bound((int64_t)self->step * s.step);
        return KO_OBJ_FROM_PTR(o);
    }
    int64_t i;
    if (KO_OBJ_IS_SMALL_INT(index)) {
        i = KO_OBJ_SMALL_INT_VALUE(index);
    } else if (len <= KO_SMALL_INT_MAX) {
        i = (int64_t)ko_get_index(ko_obj_get_type(self_in), (size_t)len, index, false);
    } else {
        i = ko_obj_get_int(index);
    }
    // Normalised here in 64 bits: a range may hold more items than a machine word counts.
    if (i < 0) {
        i += len;
    }
    if (i < 0 || i >= len) {
        ko_raise_msg_varg(&ko_type_IndexError, KO_ERROR_TEXT("%q out of range"), KO_QSTR_index);
    }
    return ko_obj_new_int_from_ll((int64_t)self->start + i * self->step);
}

static void range_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // read-only
    }
    const ko_obj_range_t *o = (const ko_obj_range_t *)KO_OBJ_TO_PTR(self_in);
    if (attr == KO_QSTR_start) {
        dest[0] = ko_obj_new_int(o->start);
    } else if (attr == KO_QSTR_stop) {
        dest[0] = ko_obj_new_int(o->stop);
    } else if (attr == KO_QSTR_step) {
        dest[0] = ko_obj_new_int(o->step);
    }
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_range, KO_QSTR_range, KO_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, make_new, range_make_new,
                         print, range_print, unary_op, range_unary_op, binary_op, range_binary_op, attr, range_attr,
                         subscr, range_subscr, getiter, range_getiter);
