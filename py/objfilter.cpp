// filter(fun, iterable): the items for which fun(item) is true (the item itself when fun
// is None).
#include "py/runtime.h"
#include "py/stackctrl.h"

struct ko_obj_filter_t {
    ko_obj_base_t base;
    ko_obj_t fun;
    ko_obj_t iter;
};

static ko_obj_t filter_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 2, 2, false);
    ko_obj_t iter = ko_getiter(args[1], nullptr);
    ko_obj_filter_t *o = ko_obj_malloc(ko_obj_filter_t, type);
    o->fun = args[0];
    o->iter = iter;
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t filter_iternext(ko_obj_t self_in) {
    KO_STACK_CHECK();  // a chain of wrapped iterators recurses once per link
    ko_obj_filter_t *self = (ko_obj_filter_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_t next;
    while ((next = ko_iternext(self->iter)) != KO_OBJ_NULL) {
        ko_obj_t val = self->fun == ko_const_none ? next : ko_call_function_1(self->fun, next);
        if (ko_obj_is_true(val)) {
            return next;
        }
    }
    return KO_OBJ_NULL;
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_filter, KO_QSTR_filter, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, filter_make_new,
                         iternext, filter_iternext);
