// The polymorphic iterator types.
//
// A polymorphic iterator record starts {base, iternext} (py/obj.h) and continues with its
// owner's state, so one type serves the iterators of many built-in containers, most of them
// living in the caller's iteration buffer. The finaliser variant is heap-allocated with the
// finaliser bit set; its `finaliser` runs when the collector frees it or when __del__ is
// called explicitly.
#include "py/map.h"
#include "py/obj.h"

static ko_obj_t polymorph_it_iternext(ko_obj_t self_in) {
    ko_obj_polymorph_iter_t *self = (ko_obj_polymorph_iter_t *)KO_OBJ_TO_PTR(self_in);
    return self->iternext(self_in);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_polymorph_iter, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT, iternext,
                         polymorph_it_iternext);

static ko_obj_t polymorph_it_del(ko_obj_t self_in) {
    ko_obj_polymorph_iter_with_finaliser_t *self = (ko_obj_polymorph_iter_with_finaliser_t *)KO_OBJ_TO_PTR(self_in);
    return self->finaliser(self_in);
}
KO_DEFINE_CONST_FUN_OBJ_1(polymorph_it_del_obj, polymorph_it_del);

static const ko_rom_map_elem_t polymorph_iter_with_finaliser_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___del__), KO_ROM_PTR(&polymorph_it_del_obj)},
};
KO_DEFINE_CONST_DICT(polymorph_iter_with_finaliser_locals_dict, polymorph_iter_with_finaliser_locals_table);

static_assert(offsetof(ko_obj_polymorph_iter_with_finaliser_t, iternext) == offsetof(ko_obj_polymorph_iter_t, iternext),
              "both variants keep their next function in the same word");

KO_DEFINE_CONST_OBJ_TYPE(ko_type_polymorph_iter_with_finaliser, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iternext, polymorph_it_iternext, locals_dict,
                         (ko_obj_dict_t *)&polymorph_iter_with_finaliser_locals_dict);
