// map(fun, *iterables): fun applied to the next item of every iterable, until one ends.
//
// The record holds the function and one iterator per iterable. A step gathers the n
// arguments (on the C stack for a few, else in a heap array left to the collector) and
// calls the function; a call copies its arguments, so the array is never kept.
#include "py/runtime.h"
#include "py/stackctrl.h"

struct ko_obj_map_t {
    ko_obj_base_t base;
    size_t n_iters;
    ko_obj_t fun;
    ko_obj_t iters[];
};

#define MAP_STACK_ARGS (4)

static ko_obj_t map_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 2, KO_OBJ_FUN_ARGS_MAX, false);
    size_t n_iters = n_args - 1;
    ko_obj_map_t *o = ko_obj_malloc_var(ko_obj_map_t, iters, ko_obj_t, n_iters, type);
    o->n_iters = n_iters;
    o->fun = args[0];
    for (size_t i = 0; i < n_iters; ++i) {
        o->iters[i] = ko_getiter(args[i + 1], nullptr);
    }
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t map_iternext(ko_obj_t self_in) {
    KO_STACK_CHECK();  // a chain of wrapped iterators recurses once per link
    ko_obj_map_t *self = (ko_obj_map_t *)KO_OBJ_TO_PTR(self_in);
    size_t n = self->n_iters;
    ko_obj_t stack_args[MAP_STACK_ARGS];
    ko_obj_t *args = n <= MAP_STACK_ARGS ? stack_args : m_new(ko_obj_t, n);
    for (size_t i = 0; i < n; ++i) {
        ko_obj_t next = ko_iternext(self->iters[i]);
        if (next == KO_OBJ_NULL) {
            if (args != stack_args) {
                m_free(args);
            }
            return KO_OBJ_NULL;
        }
        args[i] = next;
    }
    return ko_call_function_n_kw(self->fun, n, 0, args);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_map, KO_QSTR_map, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, map_make_new,
                         iternext, map_iternext);
