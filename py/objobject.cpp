// The `object` type: the root every class derives from. object() is a one-word record; the
// methods in its table are reached by name on `object` itself and by super(), never through
// the search along a class's bases, so that they can write an instance's members directly
// (bypassing the class's own __setattr__ and __delattr__).
#include "py/objtype.h"

#include "py/print.h"
#include "py/runtime.h"

static ko_obj_t object_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    (void)args;
    ko_arg_check_num(n_args, n_kw, 0, 0, false);
    return KO_OBJ_FROM_PTR(ko_obj_malloc(ko_obj_base_t, type));
}

static void object_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    ko_printf(print, "<object object at %p>", KO_OBJ_TO_PTR(self_in));
}

static ko_obj_t object___init__(ko_obj_t self) {
    (void)self;
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

static ko_obj_t object___new__(ko_obj_t cls) {
    if (!ko_obj_is_type(cls, &ko_type_type) || !ko_obj_is_instance_type((const ko_obj_type_t *)KO_OBJ_TO_PTR(cls))) {
        ko_raise_TypeError(KO_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    const ko_obj_type_t *native_base;
    return KO_OBJ_FROM_PTR(ko_obj_new_instance((const ko_obj_type_t *)KO_OBJ_TO_PTR(cls), &native_base));
}
KO_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);
KO_DEFINE_CONST_STATICMETHOD_OBJ(object___new___obj, &object___new___fun_obj);

// The members map of `self`, which must be an instance of a user class; `name` must be a str.
static ko_map_t *instance_members(ko_obj_t self, ko_obj_t name) {
    if (!ko_obj_is_instance_type(ko_obj_get_type(self))) {
        ko_raise_TypeError(KO_ERROR_TEXT("arg must be user-type"));
    }
    if (!ko_obj_is_str(name)) {
        ko_raise_TypeError(nullptr);
    }
    return &((ko_obj_instance_t *)KO_OBJ_TO_PTR(self))->members;
}

static ko_obj_t object___setattr__(ko_obj_t self, ko_obj_t name, ko_obj_t value) {
    ko_map_t *members = instance_members(self, name);
    ko_map_lookup(members, ko_obj_str_intern(name), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

static ko_obj_t object___delattr__(ko_obj_t self, ko_obj_t name) {
    ko_map_t *members = instance_members(self, name);
    if (ko_map_lookup(members, ko_obj_str_intern(name), KO_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        ko_raise_AttributeError(KO_ERROR_TEXT("no such attribute"));
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

static const ko_rom_map_elem_t object_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR___init__), KO_ROM_PTR(&object___init___obj)},
    {KO_ROM_QSTR(KO_QSTR___new__), KO_ROM_PTR(&object___new___obj)},
    {KO_ROM_QSTR(KO_QSTR___setattr__), KO_ROM_PTR(&object___setattr___obj)},
    {KO_ROM_QSTR(KO_QSTR___delattr__), KO_ROM_PTR(&object___delattr___obj)},
};
KO_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_object, KO_QSTR_object, KO_TYPE_FLAG_NONE, make_new, object_make_new, print,
                         object_print, locals_dict, (ko_obj_dict_t *)&object_locals_dict);
