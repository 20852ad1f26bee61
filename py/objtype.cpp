// The `type` type and subclass tests.
//
// A type object is itself an object whose type is `type`. Native types are read-only
// records with a single parent (or none); user classes (KO_TYPE_FLAG_INSTANCE_TYPE) may have
// a tuple of bases. Attribute loads on a native type search its locals dict and then its
// parents, and bind what they find for the class (a native method becomes a checked
// function that tests its first argument's type).
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

static bool is_type_object(ko_const_obj_t o) {
    return ko_obj_is_type(o, &ko_type_type);
}

static void type_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    const ko_obj_type_t *self = (const ko_obj_type_t *)KO_OBJ_TO_PTR(self_in);
    ko_printf(print, "<class '%q'>", (qstr)self->name);
}

static ko_obj_t type_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    (void)type;
    if (n_kw != 0) {
        ko_arg_check_num(n_args, n_kw, 1, 3, false);
    }
    switch (n_args) {
        case 1:
            return KO_OBJ_FROM_PTR((void *)ko_obj_get_type(args[0]));
        case 3:
            return ko_obj_new_type(ko_obj_str_get_qstr(args[0]), args[1], args[2]);
        default:
            ko_raise_TypeError(KO_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
}

static ko_obj_t type_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    const ko_obj_type_t *self = (const ko_obj_type_t *)KO_OBJ_TO_PTR(self_in);
    if (!KO_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("can't create '%q' instances"), (qstr)self->name);
    }
    return KO_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// Looks `attr` up in a native type and its parents, binding it for the class.
static void native_type_lookup(const ko_obj_type_t *self, qstr attr, ko_obj_t *dest) {
    for (const ko_obj_type_t *t = self; t != nullptr;) {
        if (KO_OBJ_TYPE_HAS_SLOT(t, locals_dict)) {
            ko_map_t *locals = &KO_OBJ_TYPE_GET_SLOT(t, locals_dict)->map;
            ko_map_elem_t *elem = ko_map_lookup(locals, KO_OBJ_NEW_QSTR(attr), KO_MAP_LOOKUP);
            if (elem != nullptr) {
                ko_convert_member_lookup(KO_OBJ_NULL, self, elem->value, dest);
                return;
            }
        }
        if (!KO_OBJ_TYPE_HAS_SLOT(t, parent)) {
            return;
        }
        const void *parent = KO_OBJ_TYPE_GET_SLOT(t, parent);
        if (!is_type_object(parent)) {
            return;  // a tuple of bases: only user classes have those
        }
        t = (const ko_obj_type_t *)parent;
    }
}

static void type_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    const ko_obj_type_t *self = (const ko_obj_type_t *)KO_OBJ_TO_PTR(self_in);
    if (dest[0] != KO_OBJ_NULL) {
        return;  // native types are read-only
    }
    if (attr == KO_QSTR___name__) {
        dest[0] = KO_OBJ_NEW_QSTR(self->name);
        return;
    }
    native_type_lookup(self, attr, dest);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_type, KO_QSTR_type, KO_TYPE_FLAG_NONE, make_new, type_make_new, print, type_print,
                         call, type_call, attr, type_attr);

// ---------------------------------------------------------------------------
// Subclass tests.

bool ko_obj_is_subclass_fast(ko_const_obj_t object, ko_const_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!is_type_object(object)) {
            return false;
        }
        const ko_obj_type_t *self = (const ko_obj_type_t *)object;
        if (!KO_OBJ_TYPE_HAS_SLOT(self, parent)) {
            return false;
        }
        const void *parent = KO_OBJ_TYPE_GET_SLOT(self, parent);
        if (ko_obj_is_type(parent, &ko_type_tuple)) {
            const ko_obj_tuple_t *bases = (const ko_obj_tuple_t *)parent;
            for (size_t i = 0; i < bases->len; ++i) {
                if (ko_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            return false;
        }
        object = parent;
    }
}

ko_obj_t ko_obj_is_subclass(ko_obj_t object, ko_obj_t classinfo) {
    if (is_type_object(classinfo)) {
        return ko_obj_new_bool(ko_obj_is_subclass_fast(object, classinfo));
    }
    if (ko_obj_is_type(classinfo, &ko_type_tuple)) {
        const ko_obj_tuple_t *classes = (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(classinfo);
        for (size_t i = 0; i < classes->len; ++i) {
            ko_obj_t c = classes->items[i];
            if (!is_type_object(c)) {
                ko_raise_TypeError(KO_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
            }
            // `object` is not answered through a tuple.
            if (c != KO_OBJ_FROM_PTR((void *)&ko_type_object) && ko_obj_is_subclass_fast(object, c)) {
                return ko_const_true;
            }
        }
        return ko_const_false;
    }
    ko_raise_TypeError(KO_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
}
