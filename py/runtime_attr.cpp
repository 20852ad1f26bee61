// Attribute and method lookup, member binding and attribute stores.
//
// A lookup fills a two-word dest: dest[0] the function or value, dest[1] the self of a
// method call or NULL. A type's attr slot answers first; it asks the generic lookup in the
// type's locals dict to continue by leaving dest[1] == KO_OBJ_SENTINEL. A store passes
// dest = {SENTINEL, value} (value NULL deletes) and succeeds when the slot sets dest[0] NULL.
#include "py/exception.h"
#include "py/nlr.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// Checked functions: a native method fetched from its type rather than an instance.

struct ko_obj_checked_fun_t {
    ko_obj_base_t base;
    const ko_obj_type_t *type;
    ko_obj_t fun;
};

static ko_obj_t checked_fun_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_obj_checked_fun_t *self = (ko_obj_checked_fun_t *)KO_OBJ_TO_PTR(self_in);
    if (n_args > 0) {
        const ko_obj_type_t *arg0_type = ko_obj_get_type(args[0]);
        if (arg0_type != self->type) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)KO_QSTR_self,
                                    (qstr)self->type->name, (qstr)arg0_type->name);
        }
    }
    return ko_call_function_n_kw(self->fun, n_args, n_kw, args);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_checked_fun, KO_QSTR_function, KO_TYPE_FLAG_BINDS_SELF, call, checked_fun_call);

ko_obj_t ko_obj_new_checked_fun(const ko_obj_type_t *type, ko_obj_t fun) {
    ko_obj_checked_fun_t *o = ko_obj_malloc(ko_obj_checked_fun_t, &ko_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return KO_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// Member conversion.

void ko_convert_member_lookup(ko_obj_t obj, const ko_obj_type_t *type, ko_obj_t member, ko_obj_t *dest) {
    if (!KO_OBJ_IS_OBJ(member)) {
        dest[0] = member;
        return;
    }
    const ko_obj_type_t *m_type = ((ko_obj_base_t *)KO_OBJ_TO_PTR(member))->type;
    if (m_type->flags & KO_TYPE_FLAG_BINDS_SELF) {
        bool native = (m_type->flags & KO_TYPE_FLAG_NATIVE_FUNCTION) != 0;
        if (native && (type->flags & KO_TYPE_FLAG_INSTANCE_TYPE)) {
            // A native function stored in a user class is a plain attribute.
            dest[0] = member;
        } else if (native && obj == KO_OBJ_NULL && type != &ko_type_object) {
            // str.upper: the first argument must then be a str.
            dest[0] = ko_obj_new_checked_fun(type, member);
        } else {
            dest[0] = member;
            dest[1] = obj;
        }
    } else if (m_type == &ko_type_staticmethod) {
        dest[0] = ((ko_obj_static_class_method_t *)KO_OBJ_TO_PTR(member))->fun;
    } else if (m_type == &ko_type_classmethod) {
        const ko_obj_type_t *cls = type;
        if (obj != KO_OBJ_NULL) {
            cls = ko_obj_get_type(obj);
            if (cls == &ko_type_type) {
                cls = (const ko_obj_type_t *)KO_OBJ_TO_PTR(obj);  // obj is itself a class
            }
        }
        dest[0] = ((ko_obj_static_class_method_t *)KO_OBJ_TO_PTR(member))->fun;
        dest[1] = KO_OBJ_FROM_PTR((void *)cls);
    } else if (m_type == &ko_type_property && obj != KO_OBJ_NULL && !(type->flags & KO_TYPE_FLAG_INSTANCE_TYPE)) {
        size_t n_proxy;
        const ko_obj_t *proxy = ko_obj_property_get(member, &n_proxy);
        if (proxy[0] == ko_const_none) {
            ko_raise_AttributeError(KO_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = ko_call_function_n_kw(proxy[0], 1, 0, &obj);
    } else {
        dest[0] = member;
    }
}

// ---------------------------------------------------------------------------
// Loads.

// The "next" function of a type that is its own iterator, or NULL.
ko_iternext_fun_t ko_type_get_iternext(const ko_obj_type_t *type) {
    ko_uint_t iter_flags = type->flags & KO_TYPE_FLAG_ITER_IS_STREAM;
    if (iter_flags == KO_TYPE_FLAG_ITER_IS_STREAM) {
        return ko_stream_unbuffered_iter;
    }
    if (!KO_OBJ_TYPE_HAS_SLOT(type, iter)) {
        return nullptr;
    }
    if (iter_flags == KO_TYPE_FLAG_ITER_IS_ITERNEXT) {
        return KO_OBJ_TYPE_GET_ITER_SLOT(type, iternext);
    }
    if (iter_flags == KO_TYPE_FLAG_ITER_IS_CUSTOM) {
        return KO_OBJ_TYPE_GET_ITER_SLOT(type, iter_custom)->iternext;
    }
    return nullptr;
}

void ko_load_method_maybe(ko_obj_t obj, qstr attr, ko_obj_t *dest) {
    dest[0] = KO_OBJ_NULL;
    dest[1] = KO_OBJ_NULL;
    const ko_obj_type_t *type = ko_obj_get_type(obj);

    if (attr == KO_QSTR___class__) {
        dest[0] = KO_OBJ_FROM_PTR((void *)type);
        return;
    }
    if (attr == KO_QSTR___next__ && ko_type_get_iternext(type) != nullptr) {
        dest[0] = KO_OBJ_FROM_PTR((void *)&ko_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    // __iter__ of a native iterable is the built-in iter bound to it (user classes define
    // their own, or are iterable through __getitem__ only).
    if (attr == KO_QSTR___iter__ && KO_OBJ_TYPE_HAS_SLOT(type, iter) && !(type->flags & KO_TYPE_FLAG_INSTANCE_TYPE)) {
        dest[0] = KO_OBJ_FROM_PTR((void *)&ko_builtin_iter_obj);
        dest[1] = obj;
        return;
    }
    if (KO_OBJ_TYPE_HAS_SLOT(type, attr)) {
        KO_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[1] != KO_OBJ_SENTINEL) {
            return;
        }
        dest[1] = KO_OBJ_NULL;  // continue with the generic lookup
    }
    if (KO_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        ko_map_t *locals = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        ko_map_elem_t *elem = ko_map_lookup(locals, KO_OBJ_NEW_QSTR(attr), KO_MAP_LOOKUP);
        if (elem != nullptr) {
            ko_obj_t member = elem->value;
            // Types without special accessors answer properties from their attr slot.
            if (ko_obj_is_type(member, &ko_type_property) && !(type->flags & KO_TYPE_FLAG_SPECIAL_ACCESSORS)) {
                return;
            }
            ko_convert_member_lookup(obj, type, member, dest);
        }
    }
}

void ko_load_method(ko_obj_t base, qstr attr, ko_obj_t *dest) {
    ko_load_method_maybe(base, attr, dest);
    if (dest[0] == KO_OBJ_NULL) {
        if (ko_obj_is_type(base, &ko_type_type)) {
            ko_raise_msg_varg(&ko_type_AttributeError, KO_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                              (qstr)((ko_obj_type_t *)KO_OBJ_TO_PTR(base))->name, attr);
        }
        ko_raise_msg_varg(&ko_type_AttributeError, KO_ERROR_TEXT("'%s' object has no attribute '%q'"),
                          ko_obj_get_type_str(base), attr);
    }
}

void ko_load_method_protected(ko_obj_t obj, qstr attr, ko_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else {
        if (!catch_all_exc && !ko_obj_exception_match(KO_OBJ_FROM_PTR(nlr.ret_val), &ko_type_AttributeError)) {
            nlr_jump(nlr.ret_val);
        }
        dest[0] = KO_OBJ_NULL;
        dest[1] = KO_OBJ_NULL;
    }
}

ko_obj_t ko_load_attr(ko_obj_t base, qstr attr) {
    ko_obj_t dest[2];
    ko_load_method(base, attr, dest);
    if (dest[1] == KO_OBJ_NULL) {
        return dest[0];
    }
    return ko_obj_new_bound_meth(dest[0], dest[1]);
}

// ---------------------------------------------------------------------------
// Stores and deletions.

void ko_store_attr(ko_obj_t base, qstr attr, ko_obj_t value) {
    const ko_obj_type_t *type = ko_obj_get_type(base);
    if (KO_OBJ_TYPE_HAS_SLOT(type, attr)) {
        ko_obj_t dest[2] = {KO_OBJ_SENTINEL, value};
        KO_OBJ_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        if (dest[0] == KO_OBJ_NULL) {
            return;
        }
    } else if (KO_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        // A native type's property with a setter or deleter.
        ko_map_t *locals = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        ko_map_elem_t *elem = ko_map_lookup(locals, KO_OBJ_NEW_QSTR(attr), KO_MAP_LOOKUP);
        if (elem != nullptr && ko_obj_is_type(elem->value, &ko_type_property)) {
            size_t n_proxy;
            const ko_obj_t *proxy = ko_obj_property_get(elem->value, &n_proxy);
            if (value != KO_OBJ_NULL) {
                if (proxy[1] != ko_const_none) {
                    ko_obj_t args[2] = {base, value};
                    ko_call_function_n_kw(proxy[1], 2, 0, args);
                    return;
                }
            } else if (proxy[2] != ko_const_none) {
                ko_call_function_n_kw(proxy[2], 1, 0, &base);
                return;
            }
        }
    }
    ko_raise_msg_varg(&ko_type_AttributeError, KO_ERROR_TEXT("can't set attribute '%q'"), attr);
}
