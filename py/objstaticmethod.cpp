// `staticmethod` and `classmethod`: one-word wrappers {base, fun} around a function. The
// binding rules that give them their meaning are in the member conversion of the attribute
// lookup (py/runtime_attr.cpp): a static method is returned unbound, a class method bound to
// the class. Read-only instances (KO_DEFINE_CONST_STATICMETHOD_OBJ) live in method tables.
#include "py/runtime.h"

static ko_obj_t static_class_method_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    ko_obj_static_class_method_t *o = ko_obj_malloc(ko_obj_static_class_method_t, type);
    o->fun = args[0];
    return KO_OBJ_FROM_PTR(o);
}

// `__func__` gives the wrapped function; other names are not found.
static void static_class_method_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] == KO_OBJ_NULL && attr == KO_QSTR___func__) {
        dest[0] = ((ko_obj_static_class_method_t *)KO_OBJ_TO_PTR(self_in))->fun;
    }
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_staticmethod, KO_QSTR_staticmethod, KO_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new, attr, static_class_method_attr);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_classmethod, KO_QSTR_classmethod, KO_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new, attr, static_class_method_attr);
