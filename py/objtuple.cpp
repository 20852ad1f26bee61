// The tuple type.
//
// A tuple is one heap block {base, len, items[len]} (py/objtuple.h), immutable once handed
// out; every empty tuple is the read-only ko_const_empty_tuple_obj. Named tuples and
// attribute tuples share this record and the slots below; they are recognised by their iter
// slot being ko_obj_tuple_getiter (ko_obj_is_tuple_compatible). An instance of a user
// subclass of tuple carries a native tuple, which the slots reach through
// ko_obj_cast_to_native_base.
#include "py/objtuple.h"

#include "py/objlist.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

const ko_obj_tuple_t ko_const_empty_tuple_obj = {{&ko_type_tuple}, 0};

// The largest item count whose word array size fits a size_t with room for a header.
#define TUPLE_MAX_ITEMS ((SIZE_MAX - sizeof(ko_obj_tuple_t)) / sizeof(ko_obj_t))

static ko_obj_tuple_t *tuple_alloc(size_t n) {
    if (n > TUPLE_MAX_ITEMS) {
        m_malloc_fail(SIZE_MAX);
    }
    ko_obj_tuple_t *o = ko_obj_malloc_var(ko_obj_tuple_t, items, ko_obj_t, n, &ko_type_tuple);
    o->len = n;
    return o;
}

ko_obj_t ko_obj_new_tuple(size_t n, const ko_obj_t *items) {
    if (n == 0) {
        return ko_const_empty_tuple;
    }
    ko_obj_tuple_t *o = tuple_alloc(n);
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(ko_obj_t));
    }
    return KO_OBJ_FROM_PTR(o);
}

void ko_obj_tuple_get(ko_obj_t self_in, size_t *len, ko_obj_t **items) {
    ko_obj_tuple_t *self = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(self_in);
    *len = self->len;
    *items = self->items;
}

void ko_obj_tuple_del(ko_obj_t self_in) {
    if (self_in != ko_const_empty_tuple) {
        m_free(KO_OBJ_TO_PTR(self_in));
    }
}

// The tuple record behind o: o itself for tuple-shaped objects, the native tuple of an
// instance of a user subclass of tuple, else NULL.
static ko_obj_tuple_t *tuple_native(ko_obj_t o) {
    if (ko_obj_is_tuple_compatible(o)) {
        return (ko_obj_tuple_t *)KO_OBJ_TO_PTR(o);
    }
    return (ko_obj_tuple_t *)KO_OBJ_TO_PTR(ko_obj_subclass_native(o, &ko_type_tuple));
}

// ---------------------------------------------------------------------------
// Construction and printing.

ko_obj_t ko_obj_tuple_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return ko_const_empty_tuple;
    }
    ko_obj_t arg = args[0];
    if (ko_obj_is_type(arg, &ko_type_tuple)) {
        return arg;
    }
    if (ko_obj_is_type(arg, &ko_type_list)) {
        size_t len;
        ko_obj_t *items;
        ko_obj_list_get(arg, &len, &items);
        return ko_obj_new_tuple(len, items);
    }
    // Collect the items in a temporary array that doubles when full.
    size_t alloc = 4, len = 0;
    ko_obj_t *items = m_new(ko_obj_t, alloc);
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iterable = ko_getiter(arg, &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iterable)) != KO_OBJ_NULL) {
        if (len >= alloc) {
            items = m_renew(ko_obj_t, items, alloc * 2);
            alloc *= 2;
        }
        items[len++] = item;
    }
    ko_obj_t tuple = ko_obj_new_tuple(len, items);
    m_free(items);
    return tuple;
}

void ko_obj_tuple_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    ko_obj_tuple_t *o = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(o_in);
    const char *sep = ", ";
    if (kind == PRINT_JSON) {
        sep = ((const ko_print_ext_t *)print)->item_separator;
        ko_print_str(print, "[");
    } else {
        kind = PRINT_REPR;
        ko_print_str(print, "(");
    }
    for (size_t i = 0; i < o->len; ++i) {
        if (i > 0) {
            ko_print_str(print, sep);
        }
        ko_obj_print_helper(print, o->items[i], kind);
    }
    if (kind == PRINT_JSON) {
        ko_print_str(print, "]");
    } else {
        ko_print_str(print, o->len == 1 ? ",)" : ")");
    }
}

// ---------------------------------------------------------------------------
// Operators.

ko_obj_t ko_obj_tuple_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_tuple_t *self = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(self_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(self->len != 0);
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT(self->len);
        case KO_UNARY_OP_HASH: {
            // Each item's hash is mixed in by multiply and rotate, so that tuples with the same
            // items in another order, or with the same sum, hash apart: (x, y) keys of a grid
            // would otherwise share a handful of values. Any item that is unhashable raises
            // from its own hash. Nested tuples recurse, so the C stack is checked.
            KO_STACK_CHECK();
            uint32_t hash = 374761393u + (uint32_t)(uintptr_t)&ko_const_empty_tuple_obj;
            for (size_t i = 0; i < self->len; ++i) {
                ko_obj_t h = ko_unary_op(KO_UNARY_OP_HASH, self->items[i]);
                uint32_t item = KO_OBJ_IS_SMALL_INT(h) ? (uint32_t)KO_OBJ_SMALL_INT_VALUE(h)
                                                       : (uint32_t)ko_obj_get_int_truncated(h);
                hash += item * 2246822519u;
                hash = (hash << 13) | (hash >> 19);
                hash *= 2654435761u;
            }
            hash += (uint32_t)self->len ^ 3527539u;
            hash ^= hash >> 15;
            return KO_OBJ_NEW_SMALL_INT(hash);
        }
        default:
            return KO_OBJ_NULL;
    }
}

// A new tuple holding `times` copies of the items of o (the empty tuple for times < 1).
static ko_obj_t tuple_repeat(ko_obj_tuple_t *o, ko_obj_t count) {
    ko_int_t n;
    if (!ko_obj_get_int_maybe(count, &n)) {
        return KO_OBJ_NULL;
    }
    if (n <= 0 || o->len == 0) {
        return ko_const_empty_tuple;
    }
    ko_obj_tuple_t *res = tuple_alloc(ko_seq_multiply_len(o->len, n));
    ko_seq_multiply(o->items, sizeof(ko_obj_t), o->len, n, res->items);
    return KO_OBJ_FROM_PTR(res);
}

ko_obj_t ko_obj_tuple_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    ko_obj_tuple_t *o = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(lhs);
    switch (op) {
        case KO_BINARY_OP_ADD:
        case KO_BINARY_OP_INPLACE_ADD: {
            ko_obj_tuple_t *p = tuple_native(rhs);
            if (p == nullptr) {
                return KO_OBJ_NULL;
            }
            if (p->len == 0 && ko_obj_is_type(lhs, &ko_type_tuple)) {
                return lhs;
            }
            ko_obj_tuple_t *res = tuple_alloc(o->len + p->len);
            if (res->len == 0) {
                return ko_const_empty_tuple;
            }
            memcpy(res->items, o->items, o->len * sizeof(ko_obj_t));
            memcpy(res->items + o->len, p->items, p->len * sizeof(ko_obj_t));
            return KO_OBJ_FROM_PTR(res);
        }
        case KO_BINARY_OP_MULTIPLY:
        case KO_BINARY_OP_INPLACE_MULTIPLY:
        case KO_BINARY_OP_REVERSE_MULTIPLY:
            return tuple_repeat(o, rhs);
        case KO_BINARY_OP_CONTAINS:
            for (size_t i = 0; i < o->len; ++i) {
                if (ko_seq_item_equal(o->items[i], rhs)) {
                    return ko_const_true;
                }
            }
            return ko_const_false;
        case KO_BINARY_OP_LESS:
        case KO_BINARY_OP_MORE:
        case KO_BINARY_OP_EQUAL:
        case KO_BINARY_OP_LESS_EQUAL:
        case KO_BINARY_OP_MORE_EQUAL: {
            ko_obj_tuple_t *p = tuple_native(rhs);
            if (p == nullptr) {
                return KO_OBJ_NULL;
            }
            return ko_obj_new_bool(ko_seq_cmp_objs(op, o->items, o->len, p->items, p->len));
        }
        default:
            return KO_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Subscription and iteration.

ko_obj_t ko_obj_tuple_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    if (value != KO_OBJ_SENTINEL) {
        return KO_OBJ_NULL;  // immutable: the runtime reports the missing store/delete
    }
    ko_obj_tuple_t *self = tuple_native(self_in);
    if (ko_obj_is_type(index, &ko_type_slice)) {
        ko_bound_slice_t slice;
        if (ko_seq_get_fast_slice_indexes(self->len, index, &slice)) {
            return ko_obj_new_tuple(slice.stop - slice.start, self->items + slice.start);
        }
        size_t n = ko_seq_slice_len(&slice);
        if (n == 0) {
            return ko_const_empty_tuple;
        }
        ko_obj_tuple_t *res = tuple_alloc(n);
        ko_int_t j = slice.start;
        for (size_t k = 0; k < n; ++k, j += slice.step) {
            res->items[k] = self->items[j];
        }
        return KO_OBJ_FROM_PTR(res);
    }
    size_t i = ko_get_index(ko_obj_get_type(self_in), self->len, index, false);
    return self->items[i];
}

struct tuple_it_t {
    ko_obj_polymorph_iter_t it;
    ko_obj_tuple_t *tuple;
    size_t cur;
};

static ko_obj_t tuple_it_iternext(ko_obj_t self_in) {
    tuple_it_t *self = (tuple_it_t *)KO_OBJ_TO_PTR(self_in);
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return KO_OBJ_NULL;
}

ko_obj_t ko_obj_tuple_getiter(ko_obj_t o_in, ko_obj_iter_buf_t *iter_buf) {
    tuple_it_t *o = ko_obj_polymorph_iter_new<tuple_it_t>(iter_buf, tuple_it_iternext);
    o->tuple = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(o_in);
    o->cur = 0;
    return KO_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// Methods.

static ko_obj_t tuple_count(ko_obj_t self_in, ko_obj_t value) {
    ko_obj_tuple_t *self = tuple_native(self_in);
    return ko_seq_count_obj(self->items, self->len, value);
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_obj_tuple_count_obj, tuple_count);

static ko_obj_t tuple_index(size_t n_args, const ko_obj_t *args) {
    ko_obj_tuple_t *self = tuple_native(args[0]);
    return ko_seq_index_obj(self->items, self->len, n_args, args);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_obj_tuple_index_obj, 2, 4, tuple_index);

static const ko_rom_map_elem_t tuple_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_count), KO_ROM_PTR(&ko_obj_tuple_count_obj)},
    {KO_ROM_QSTR(KO_QSTR_index), KO_ROM_PTR(&ko_obj_tuple_index_obj)},
};
KO_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_tuple, KO_QSTR_tuple, KO_TYPE_FLAG_PRINT_JSON | KO_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
                         make_new, ko_obj_tuple_make_new, print, ko_obj_tuple_print, unary_op, ko_obj_tuple_unary_op,
                         binary_op, ko_obj_tuple_binary_op, subscr, ko_obj_tuple_subscr, getiter, ko_obj_tuple_getiter,
                         locals_dict, (ko_obj_dict_t *)&tuple_locals_dict);
