// zip(*iterables): tuples of the next item of every iterable, until one of them ends.
//
// The record holds one iterator per argument. Each step builds a tuple of n items; when an
// iterator ends part way, the half-filled tuple (which nothing else has seen) is freed at
// once. zip() with no arguments ends at once.
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

struct ko_obj_zip_t {
    ko_obj_base_t base;
    size_t n_iters;
    ko_obj_t iters[];
};

static ko_obj_t zip_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 0, KO_OBJ_FUN_ARGS_MAX, false);
    ko_obj_zip_t *o = ko_obj_malloc_var(ko_obj_zip_t, iters, ko_obj_t, n_args, type);
    o->n_iters = n_args;
    for (size_t i = 0; i < n_args; ++i) {
        o->iters[i] = ko_getiter(args[i], nullptr);
    }
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t zip_iternext(ko_obj_t self_in) {
    KO_STACK_CHECK();  // a chain of wrapped iterators recurses once per link
    ko_obj_zip_t *self = (ko_obj_zip_t *)KO_OBJ_TO_PTR(self_in);
    size_t n = self->n_iters;
    if (n == 0) {
        return KO_OBJ_NULL;
    }
    ko_obj_t tuple = ko_obj_new_tuple(n, nullptr);
    ko_obj_tuple_t *t = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(tuple);
    for (size_t i = 0; i < n; ++i) {
        ko_obj_t next = ko_iternext(self->iters[i]);
        if (next == KO_OBJ_NULL) {
            ko_obj_tuple_del(tuple);
            return KO_OBJ_NULL;
        }
        t->items[i] = next;
    }
    return tuple;
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_zip, KO_QSTR_zip, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, zip_make_new,
                         iternext, zip_iternext);
