// `super`: {base, type, obj}. Attribute loads search the bases of `type` (not `type` itself)
// with obj as the instance, then `object`; stores are not supported. When the search for
// __init__ reaches a native base, the answer is the native-base constructor bound to obj, so
// that super().__init__(...) builds the native part of an instance. The interpreter's
// super().name(...) calls use ko_load_super_method with a super record on the C stack.
#include "py/objtype.h"

#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// TypeError unless `type` is a type object and obj (an instance or a class) derives from it.
static void check_super_args(ko_obj_t type, ko_obj_t obj) {
    if (type == KO_OBJ_NULL || !ko_obj_is_type(type, &ko_type_type)) {
        ko_raise_TypeError(KO_ERROR_TEXT("first argument to super() must be type"));
    }
    ko_obj_t cls = ko_obj_is_type(obj, &ko_type_type) ? obj : KO_OBJ_FROM_PTR((void *)ko_obj_get_type(obj));
    if (!ko_obj_is_subclass_fast(cls, type)) {
        ko_raise_TypeError(nullptr);
    }
}

static ko_obj_t super_make_new(const ko_obj_type_t *type_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    (void)type_in;
    // super() without arguments is completed by the compiler with the class and self.
    ko_arg_check_num(n_args, n_kw, 2, 2, false);
    check_super_args(args[0], args[1]);
    ko_obj_super_t *o = ko_obj_malloc(ko_obj_super_t, &ko_type_super);
    o->type = (const ko_obj_type_t *)KO_OBJ_TO_PTR(args[0]);
    o->obj = args[1];
    return KO_OBJ_FROM_PTR(o);
}

static void super_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_super_t *self = (ko_obj_super_t *)KO_OBJ_TO_PTR(self_in);
    ko_print_str(print, "<super: ");
    ko_obj_print_helper(print, KO_OBJ_FROM_PTR((void *)self->type), PRINT_STR);
    ko_print_str(print, ", ");
    ko_obj_print_helper(print, self->obj, PRINT_STR);
    ko_print_str(print, ">");
}

static void super_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // stores and deletions are not supported
    }
    ko_obj_super_t *self = (ko_obj_super_t *)KO_OBJ_TO_PTR(self_in);
    const ko_obj_type_t *type = self->type;
    ko_obj_t object = KO_OBJ_FROM_PTR((void *)&ko_type_object);

    // __init__ may be answered by a native base: that builds the instance's native part.
    ko_class_lookup_t lookup = {self->obj, attr, attr == KO_QSTR___init__ ? KO_CLASS_SLOT_OFFSET(make_new) : 0,
                                dest, false};
    if (KO_OBJ_TYPE_HAS_SLOT(type, parent)) {
        const void *parent = KO_OBJ_TYPE_GET_SLOT(type, parent);
        if (ko_obj_is_type(parent, &ko_type_tuple)) {
            const ko_obj_tuple_t *bases = (const ko_obj_tuple_t *)parent;
            for (size_t i = 0; i < bases->len && dest[0] == KO_OBJ_NULL; ++i) {
                if (bases->items[i] != object) {
                    ko_obj_class_lookup(&lookup, (const ko_obj_type_t *)KO_OBJ_TO_PTR(bases->items[i]));
                }
            }
        } else if (KO_OBJ_FROM_PTR((void *)parent) != object) {
            ko_obj_class_lookup(&lookup, (const ko_obj_type_t *)parent);
        }
    }

    if (dest[0] == KO_OBJ_NULL) {
        // Then `object` itself, whose slots never stand for a native part.
        lookup.slot_offset = 0;
        ko_obj_class_lookup(&lookup, &ko_type_object);
        if (dest[0] == KO_OBJ_NULL) {
            return;
        }
    }
    if (dest[0] == KO_OBJ_SENTINEL) {
        dest[0] = KO_NATIVE_BASE_MARKER;  // the native-base constructor
        dest[1] = self->obj;
        return;
    }
    ko_obj_t member = dest[0];
    if (ko_obj_is_type(member, &ko_type_property)) {
        dest[0] = ko_obj_property_call_getter(member, self->obj);
        dest[1] = KO_OBJ_NULL;
        return;
    }
    ko_obj_t get[4];
    if (ko_obj_instance_type_method(member, KO_QSTR___get__, get)) {
        get[2] = self->obj;
        get[3] = KO_OBJ_FROM_PTR((void *)ko_obj_get_type(self->obj));
        dest[0] = ko_call_method_n_kw(2, 0, get);
        dest[1] = KO_OBJ_NULL;
    }
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_super, KO_QSTR_super, KO_TYPE_FLAG_NONE, make_new, super_make_new, print,
                         super_print, attr, super_attr);

void ko_load_super_method(qstr attr, ko_obj_t *dest) {
    // dest holds (class, self) on entry and receives (method, self).
    check_super_args(dest[0], dest[1]);
    ko_obj_super_t super = {{&ko_type_super}, (const ko_obj_type_t *)KO_OBJ_TO_PTR(dest[0]), dest[1]};
    ko_load_method(KO_OBJ_FROM_PTR(&super), attr, dest);
}
