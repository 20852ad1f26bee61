// enumerate(iterable, start=0): pairs (count, item) from another iterator.
//
// The record holds the source iterator (made once, at construction) and the next count as
// a machine integer; each step makes one new 2-tuple.
#include "py/runtime.h"
#include "py/stackctrl.h"

struct ko_obj_enumerate_t {
    ko_obj_base_t base;
    ko_obj_t iter;
    ko_int_t cur;
};

static ko_obj_t enumerate_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    enum { ARG_iterable, ARG_start };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_iterable, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_start, KO_ARG_INT, {.u_int = 0}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ko_obj_t iter = ko_getiter(vals[ARG_iterable].u_obj, nullptr);
    ko_obj_enumerate_t *o = ko_obj_malloc(ko_obj_enumerate_t, type);
    o->iter = iter;
    o->cur = vals[ARG_start].u_int;
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t enumerate_iternext(ko_obj_t self_in) {
    KO_STACK_CHECK();  // a chain of wrapped iterators recurses once per link
    ko_obj_enumerate_t *self = (ko_obj_enumerate_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_t next = ko_iternext(self->iter);
    if (next == KO_OBJ_NULL) {
        return KO_OBJ_NULL;
    }
    ko_obj_t items[2] = {ko_obj_new_int(self->cur), next};
    self->cur += 1;
    return ko_obj_new_tuple(2, items);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_enumerate, KO_QSTR_enumerate, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, enumerate_make_new,
                         iternext, enumerate_iternext);
