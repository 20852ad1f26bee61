// Closures: {base, fun, n_closed, closed[n_closed]} in one allocation. Calling one passes the
// captured cells as the leading positional arguments of the function, which the compiler
// counts among its positional parameters.
#include <cstring>

#include "py/runtime.h"

struct ko_obj_closure_t {
    ko_obj_base_t base;
    ko_obj_t fun;
    size_t n_closed;
    ko_obj_t closed[];
};

// Argument arrays up to this many words are built on the C stack.
#define CLOSURE_STACK_ARGS (5)

static ko_obj_t closure_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_obj_closure_t *self = (ko_obj_closure_t *)KO_OBJ_TO_PTR(self_in);
    size_t n_closed = self->n_closed;
    size_t n_total = n_closed + n_args + 2 * n_kw;
    if (n_total <= CLOSURE_STACK_ARGS) {
        ko_obj_t args2[CLOSURE_STACK_ARGS];
        memcpy(args2, self->closed, n_closed * sizeof(ko_obj_t));
        if (n_args + n_kw != 0) {  // (args may be NULL when there are none)
            memcpy(args2 + n_closed, args, (n_args + 2 * n_kw) * sizeof(ko_obj_t));
        }
        return ko_call_function_n_kw(self->fun, n_closed + n_args, n_kw, args2);
    }
    ko_obj_t *args2 = m_new(ko_obj_t, n_total);
    memcpy(args2, self->closed, n_closed * sizeof(ko_obj_t));
    if (n_args + n_kw != 0) {
        memcpy(args2 + n_closed, args, (n_args + 2 * n_kw) * sizeof(ko_obj_t));
    }
    ko_obj_t result = ko_call_function_n_kw(self->fun, n_closed + n_args, n_kw, args2);
    m_free(args2);
    return result;
}

// A closure prints as the function it wraps.
static void closure_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    ko_obj_closure_t *self = (ko_obj_closure_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_print_helper(print, self->fun, kind);
}

// Attribute loads are answered by the function (so __name__ works as for plain functions).
// Stores and deletions are left unanswered, so they fail with AttributeError as they do on
// plain functions.
static void closure_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;
    }
    ko_obj_closure_t *self = (ko_obj_closure_t *)KO_OBJ_TO_PTR(self_in);
    ko_load_method_maybe(self->fun, attr, dest);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_closure, KO_QSTR_closure, KO_TYPE_FLAG_BINDS_SELF, call, closure_call, print,
                         closure_print, attr, closure_attr);

ko_obj_t ko_obj_new_closure(ko_obj_t fun, size_t n_closed_over, const ko_obj_t *closed) {
    ko_obj_closure_t *o = ko_obj_malloc_var(ko_obj_closure_t, closed, ko_obj_t, n_closed_over, &ko_type_closure);
    o->fun = fun;
    o->n_closed = n_closed_over;
    memcpy(o->closed, closed, n_closed_over * sizeof(ko_obj_t));
    return KO_OBJ_FROM_PTR(o);
}
