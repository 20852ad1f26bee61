// Cells: a one-word box {base, obj} for a variable shared between a function and the
// functions nested in it. obj is NULL while the variable is unbound.
#include "py/exception.h"

struct ko_obj_cell_t {
    ko_obj_base_t base;
    ko_obj_t obj;
};

KO_DEFINE_CONST_OBJ_TYPE(ko_type_cell, KO_QSTR_, KO_TYPE_FLAG_NONE);

ko_obj_t ko_obj_new_cell(ko_obj_t obj) {
    ko_obj_cell_t *o = ko_obj_malloc(ko_obj_cell_t, &ko_type_cell);
    o->obj = obj;
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_obj_cell_get(ko_obj_t self_in) {
    return ((ko_obj_cell_t *)KO_OBJ_TO_PTR(self_in))->obj;
}

void ko_obj_cell_set(ko_obj_t self_in, ko_obj_t obj) {
    ((ko_obj_cell_t *)KO_OBJ_TO_PTR(self_in))->obj = obj;
}
