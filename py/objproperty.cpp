// `property`: {base, proxy[3]} holding the getter, setter and deleter (None when absent).
// A property object is immutable: getter(), setter() and deleter() return a copy with one
// function replaced, which is how the decorator forms build it up in a class body. Reading,
// writing and deleting through a property happen in the attribute code of instances (user
// classes) and of native types whose locals hold properties.
#include "py/objtype.h"

#include "py/runtime.h"

static ko_obj_t property_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    // fget, fset and fdel are positional-only; doc is accepted and ignored.
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_doc, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ko_obj_property_t *o = ko_obj_malloc(ko_obj_property_t, type);
    for (size_t i = 0; i < 3; ++i) {
        o->proxy[i] = vals[i].u_obj;
    }
    return KO_OBJ_FROM_PTR(o);
}

// A copy of the property with proxy[which] replaced by fun.
static ko_obj_t property_with(ko_obj_t self_in, size_t which, ko_obj_t fun) {
    ko_obj_t native = ko_obj_cast_to_native_base(self_in, &ko_type_property);
    if (native == KO_OBJ_NULL) {
        ko_raise_TypeError(nullptr);
    }
    ko_obj_assert_native_inited(native);
    ko_obj_property_t *o = ko_obj_malloc(ko_obj_property_t, &ko_type_property);
    *o = *(ko_obj_property_t *)KO_OBJ_TO_PTR(native);
    o->proxy[which] = fun;
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t property_getter(ko_obj_t self_in, ko_obj_t getter) {
    return property_with(self_in, 0, getter);
}
KO_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);

static ko_obj_t property_setter(ko_obj_t self_in, ko_obj_t setter) {
    return property_with(self_in, 1, setter);
}
KO_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);

static ko_obj_t property_deleter(ko_obj_t self_in, ko_obj_t deleter) {
    return property_with(self_in, 2, deleter);
}
KO_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

// fget, fset and fdel read the functions; everything else continues in the method table.
static void property_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;
    }
    const ko_obj_property_t *self = (const ko_obj_property_t *)KO_OBJ_TO_PTR(self_in);
    if (attr == KO_QSTR_fget) {
        dest[0] = self->proxy[0];
    } else if (attr == KO_QSTR_fset) {
        dest[0] = self->proxy[1];
    } else if (attr == KO_QSTR_fdel) {
        dest[0] = self->proxy[2];
    } else {
        dest[1] = KO_OBJ_SENTINEL;
    }
}

static const ko_rom_map_elem_t property_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_getter), KO_ROM_PTR(&property_getter_obj)},
    {KO_ROM_QSTR(KO_QSTR_setter), KO_ROM_PTR(&property_setter_obj)},
    {KO_ROM_QSTR(KO_QSTR_deleter), KO_ROM_PTR(&property_deleter_obj)},
};
KO_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_property, KO_QSTR_property, KO_TYPE_FLAG_NONE, make_new, property_make_new, attr,
                         property_attr, locals_dict, (ko_obj_dict_t *)&property_locals_dict);

const ko_obj_t *ko_obj_property_get(ko_obj_t self_in, size_t *n_proxy) {
    *n_proxy = 3;
    return ((const ko_obj_property_t *)KO_OBJ_TO_PTR(self_in))->proxy;
}

ko_obj_t ko_obj_property_call_getter(ko_obj_t prop, ko_obj_t obj) {
    ko_obj_t getter = ((const ko_obj_property_t *)KO_OBJ_TO_PTR(prop))->proxy[0];
    if (getter == ko_const_none) {
        ko_raise_AttributeError(KO_ERROR_TEXT("unreadable attribute"));
    }
    return ko_call_function_n_kw(getter, 1, 0, &obj);
}
