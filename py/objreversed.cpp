// reversed(seq): the items of a sequence from the last to the first.
//
// An object with __reversed__ gets that method's result instead. Otherwise the record
// holds the sequence and the index of the item after the next one (starting at len(seq));
// items are fetched through the subscript operation, so any object with len and integer
// subscripts works. A dict (or OrderedDict) gives its keys from the last in its iteration
// order to the first, through a list of them; an object that cannot be subscripted is
// refused at once rather than at the first step.
#include "py/objlist.h"
#include "py/runtime.h"

struct ko_obj_reversed_t {
    ko_obj_base_t base;
    ko_obj_t seq;
    ko_uint_t cur_index;  // the next item is seq[cur_index - 1]; 0 at the end
};

static ko_obj_t reversed_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    ko_obj_t seq = args[0];
    ko_obj_t dest[2];
    ko_load_method_maybe(seq, KO_QSTR___reversed__, dest);
    if (dest[0] != KO_OBJ_NULL) {
        return ko_call_method_n_kw(0, 0, dest);
    }
    if (ko_obj_is_dict_or_ordereddict(seq)) {
        seq = ko_obj_list_make_new(&ko_type_list, 1, 0, &seq);
    } else if (!KO_OBJ_TYPE_HAS_SLOT(ko_obj_get_type(seq), subscr)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object isn't reversible"), (qstr)ko_obj_get_type(seq)->name);
    }
    // The length may be beyond the small ints (range(2**30)); ko_obj_get_int raises
    // OverflowError past a word.
    ko_uint_t len = (ko_uint_t)ko_obj_get_int(ko_obj_len(seq));
    ko_obj_reversed_t *o = ko_obj_malloc(ko_obj_reversed_t, type);
    o->seq = seq;
    o->cur_index = len;
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t reversed_iternext(ko_obj_t self_in) {
    ko_obj_reversed_t *self = (ko_obj_reversed_t *)KO_OBJ_TO_PTR(self_in);
    if (self->cur_index == 0) {
        return KO_OBJ_NULL;
    }
    self->cur_index -= 1;
    return ko_obj_subscr(self->seq, ko_obj_new_int_from_uint(self->cur_index), KO_OBJ_SENTINEL);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_reversed, KO_QSTR_reversed, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, reversed_make_new,
                         iternext, reversed_iternext);
