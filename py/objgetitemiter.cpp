// The index iterator: iteration over an object that has __getitem__ but no iteration slot.
//
// The record lives in the caller's iteration buffer: the loaded method (function and self)
// and the next index as a small int. A StopIteration or IndexError of exactly those classes
// ends the iteration (for good: the function word is cleared); any other exception,
// subclasses of those two included, propagates.
#include "py/nlr.h"
#include "py/runtime.h"

struct ko_obj_getitem_iter_t {
    ko_obj_base_t base;
    ko_obj_t args[3];  // __getitem__, self, index (NULL function once ended)
};
static_assert(sizeof(ko_obj_getitem_iter_t) <= sizeof(ko_obj_iter_buf_t), "fits an iteration buffer");

static ko_obj_t getitem_iter_iternext(ko_obj_t self_in) {
    ko_obj_getitem_iter_t *self = (ko_obj_getitem_iter_t *)KO_OBJ_TO_PTR(self_in);
    if (self->args[0] == KO_OBJ_NULL) {
        return KO_OBJ_NULL;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t call_args[3] = {self->args[0], self->args[1], self->args[2]};
        ko_obj_t value = ko_call_method_n_kw(1, 0, call_args);
        self->args[2] = KO_OBJ_NEW_SMALL_INT(KO_OBJ_SMALL_INT_VALUE(self->args[2]) + 1);
        nlr_pop();
        return value;
    }
    const ko_obj_type_t *exc_type = ko_obj_get_type(KO_OBJ_FROM_PTR(nlr.ret_val));
    if (exc_type == &ko_type_StopIteration || exc_type == &ko_type_IndexError) {
        self->args[0] = KO_OBJ_NULL;
        return KO_OBJ_NULL;
    }
    nlr_jump(nlr.ret_val);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_getitem_iter, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iternext, getitem_iter_iternext);

ko_obj_t ko_obj_new_getitem_iter(ko_obj_t *method_and_self, ko_obj_iter_buf_t *iter_buf) {
    ko_obj_getitem_iter_t *o = (ko_obj_getitem_iter_t *)iter_buf;
    o->base.type = &ko_type_getitem_iter;
    o->args[0] = method_and_self[0];
    o->args[1] = method_and_self[1];
    o->args[2] = KO_OBJ_NEW_SMALL_INT(0);
    return KO_OBJ_FROM_PTR(o);
}
