// Bound methods: {base, meth, self}. A new one is made for every attribute load that finds a
// method through an instance; two compare equal when both words are the same.
#include <cstring>

#include "py/pystack.h"
#include "py/runtime.h"

struct ko_obj_bound_meth_t {
    ko_obj_base_t base;
    ko_obj_t meth;
    ko_obj_t self;
};

ko_obj_t ko_call_method_self_n_kw(ko_obj_t meth, ko_obj_t self, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    size_t n_words = n_args + 2 * n_kw;
    bool on_heap;
    ko_obj_t *args2 = ko_call_args_alloc(1 + n_words, &on_heap);
    args2[0] = self;
    if (n_words != 0) {  // (args may be NULL when there are none)
        memcpy(args2 + 1, args, n_words * sizeof(ko_obj_t));
    }
    ko_obj_t result = ko_call_function_n_kw(meth, n_args + 1, n_kw, args2);
    ko_call_args_free(args2, 1 + n_words, on_heap);
    return result;
}

static ko_obj_t bound_meth_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_obj_bound_meth_t *self = (ko_obj_bound_meth_t *)KO_OBJ_TO_PTR(self_in);
    return ko_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static ko_obj_t bound_meth_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_bound_meth_t *self = (ko_obj_bound_meth_t *)KO_OBJ_TO_PTR(self_in);
    if (op == KO_UNARY_OP_HASH) {
        return KO_OBJ_NEW_SMALL_INT(KO_OBJ_WORD(self->meth) ^ KO_OBJ_WORD(self->self));
    }
    return KO_OBJ_NULL;
}

static ko_obj_t bound_meth_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    if (op != KO_BINARY_OP_EQUAL || !ko_obj_is_type(rhs_in, &ko_type_bound_meth)) {
        return KO_OBJ_NULL;
    }
    ko_obj_bound_meth_t *lhs = (ko_obj_bound_meth_t *)KO_OBJ_TO_PTR(lhs_in);
    ko_obj_bound_meth_t *rhs = (ko_obj_bound_meth_t *)KO_OBJ_TO_PTR(rhs_in);
    return ko_obj_new_bool(lhs->meth == rhs->meth && lhs->self == rhs->self);
}

// __self__ and __func__ are the two words; other loads are answered by the method; stores
// and deletions are refused.
static void bound_meth_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;
    }
    ko_obj_bound_meth_t *self = (ko_obj_bound_meth_t *)KO_OBJ_TO_PTR(self_in);
    if (attr == KO_QSTR___self__) {
        dest[0] = self->self;
        return;
    }
    if (attr == KO_QSTR___func__) {
        dest[0] = self->meth;
        return;
    }
    ko_load_method_maybe(self->meth, attr, dest);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_bound_meth, KO_QSTR_bound_method, KO_TYPE_FLAG_NONE, call, bound_meth_call, unary_op,
                         bound_meth_unary_op, binary_op, bound_meth_binary_op, attr, bound_meth_attr);

ko_obj_t ko_obj_new_bound_meth(ko_obj_t meth, ko_obj_t self) {
    ko_obj_bound_meth_t *o = ko_obj_malloc(ko_obj_bound_meth_t, &ko_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return KO_OBJ_FROM_PTR(o);
}
