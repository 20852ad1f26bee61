// Instances of user classes: construction with __new__/__init__ and the native part, and the
// instance slots that map operators, printing, calls, subscripts, iteration and attribute
// access onto special methods.
//
// Every slot looks its special method up along the class's bases (ko_obj_class_lookup) with
// the slot's index byte as the native shortcut: when the search reaches the native base
// before finding a Python method, the answer is KO_OBJ_SENTINEL and the slot hands the
// operation to the native type, usually with the native part. Attribute loads take the
// instance's own members first; the descriptor and __setattr__ work is done only for classes
// with KO_TYPE_FLAG_SPECIAL_ACCESSORS, so plain classes pay for one map lookup per level.
#include "py/objtype.h"

#include "py/objstr.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"

static ko_obj_instance_t *as_instance(ko_obj_t o) {
    return (ko_obj_instance_t *)KO_OBJ_TO_PTR(o);
}

static const ko_obj_class_t *class_of(ko_obj_t o) {
    return (const ko_obj_class_t *)as_instance(o)->base.type;
}

// The native part of an instance whose lookup reached its native base; NotImplementedError
// while it is not built yet.
static ko_obj_t native_part(ko_obj_t self) {
    ko_obj_t sub = as_instance(self)->subobj[0];
    ko_obj_assert_native_inited(sub);
    return sub;
}

// Looks `attr` up for the instance `self`, with the native shortcut of `slot_offset`.
static void lookup_special(ko_obj_t self, qstr attr, size_t slot_offset, ko_obj_t *dest) {
    dest[0] = KO_OBJ_NULL;
    dest[1] = KO_OBJ_NULL;
    ko_class_lookup_t lookup = {self, attr, slot_offset, dest, false};
    ko_obj_class_lookup(&lookup, as_instance(self)->base.type);
}

// Calls a member found by a lookup: as a method when it was bound, else as it is.
static ko_obj_t call_member(const ko_obj_t *member, size_t n_args, const ko_obj_t *args) {
    ko_obj_t call[4] = {member[0], member[1], KO_OBJ_NULL, KO_OBJ_NULL};
    for (size_t i = 0; i < n_args; ++i) {
        call[2 + i] = args[i];
    }
    return ko_call_method_n_kw(n_args, 0, call);
}

static ko_obj_t call_member_n_kw(const ko_obj_t *member, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    if (member[1] == KO_OBJ_NULL) {
        return ko_call_function_n_kw(member[0], n_args, n_kw, args);
    }
    return ko_call_method_self_n_kw(member[0], member[1], n_args, n_kw, args);
}

// ---------------------------------------------------------------------------
// The native part.

ko_obj_t ko_obj_cast_to_native_base(ko_obj_t obj, const ko_obj_type_t *native_type) {
    const ko_obj_type_t *type = ko_obj_get_type(obj);
    if (type == native_type) {
        return obj;
    }
    if (!ko_obj_is_instance_type(type)) {
        return KO_OBJ_NULL;
    }
    const ko_obj_type_t *native_base = ((const ko_obj_class_t *)type)->native_base;
    if (native_base == nullptr ||
        !ko_obj_is_subclass_fast(KO_OBJ_FROM_PTR((void *)native_base), KO_OBJ_FROM_PTR((void *)native_type))) {
        return KO_OBJ_NULL;
    }
    return as_instance(obj)->subobj[0];
}

void ko_obj_assert_native_inited(ko_obj_t native_obj) {
    if (native_obj == KO_NATIVE_BASE_MARKER) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

// super().__init__(...) when the next class is native: builds the native part from the
// arguments. Keyword pairs are passed on after the positional arguments.
static ko_obj_t native_base_init_wrapper(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    ko_obj_t self = args[0];
    const ko_obj_type_t *type = ko_obj_get_type(self);
    if (!ko_obj_is_instance_type(type) || ((const ko_obj_class_t *)type)->native_base == nullptr) {
        ko_raise_TypeError(nullptr);  // reached through super() with a class rather than an instance
    }
    const ko_obj_type_t *native_base = ((const ko_obj_class_t *)type)->native_base;
    size_t n_kw = kw_args->used;
    ko_obj_t sub;
    if (n_kw == 0 || kw_args->table == (ko_map_elem_t *)(args + n_args)) {
        sub = KO_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args - 1, n_kw, args + 1);
    } else {
        size_t n_words = n_args - 1 + 2 * n_kw;
        ko_obj_t *flat = (ko_obj_t *)ko_pystack_alloc(n_words * sizeof(ko_obj_t));
        memcpy(flat, args + 1, (n_args - 1) * sizeof(ko_obj_t));
        ko_obj_t *pair = flat + n_args - 1;
        for (size_t i = 0; i < kw_args->alloc; ++i) {
            if (ko_map_slot_is_filled(kw_args, i)) {
                *pair++ = kw_args->table[i].key;
                *pair++ = kw_args->table[i].value;
            }
        }
        sub = KO_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args - 1, n_kw, flat);
        ko_pystack_free(flat);
    }
    as_instance(self)->subobj[0] = sub;
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(ko_native_base_init_wrapper_obj, 1, native_base_init_wrapper);

// ---------------------------------------------------------------------------
// Construction.

ko_obj_instance_t *ko_obj_new_instance(const ko_obj_type_t *cls, const ko_obj_type_t **native_base) {
    const ko_obj_class_t *c = (const ko_obj_class_t *)cls;
    size_t n_subobj = c->native_base != nullptr ? 1 : 0;
    size_t size = offsetof(ko_obj_instance_t, subobj) + n_subobj * sizeof(ko_obj_t);
    ko_obj_instance_t *o = (ko_obj_instance_t *)(c->has_finaliser ? ko_obj_malloc_with_finaliser_helper(size, cls)
                                                                   : ko_obj_malloc_helper(size, cls));
    // The table that storing what instances of this class usually hold would grow to, made
    // at once rather than through every smaller size.
    ko_map_init(&o->members, ko_map_table_size_for(c->members_hint));
    if (n_subobj != 0) {
        o->subobj[0] = KO_NATIVE_BASE_MARKER;
    }
    *native_base = c->native_base;
    return o;
}

ko_obj_t ko_obj_instance_make_new(const ko_obj_type_t *self, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_obj_t member[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
    ko_class_lookup_t lookup = {KO_OBJ_NULL, KO_QSTR___new__, KO_CLASS_SLOT_OFFSET(make_new), member, false};
    ko_obj_class_lookup(&lookup, self);

    const ko_obj_type_t *native_base = nullptr;
    ko_obj_t instance;
    bool args_taken = (n_args | n_kw) == 0;
    if (member[0] == KO_OBJ_NULL || member[0] == KO_OBJ_SENTINEL) {
        instance = KO_OBJ_FROM_PTR(ko_obj_new_instance(self, &native_base));
        args_taken |= native_base != nullptr;
    } else {
        args_taken = true;
        // __new__(cls, *args, **kw); a result of another class is returned without __init__.
        instance = ko_call_method_self_n_kw(member[0], KO_OBJ_FROM_PTR((void *)self), n_args, n_kw, args);
        if (ko_obj_get_type(instance) != self) {
            return instance;
        }
        native_base = ((const ko_obj_class_t *)self)->native_base;
    }

    member[0] = member[1] = KO_OBJ_NULL;
    lookup = {instance, KO_QSTR___init__, 0, member, false};
    ko_obj_class_lookup(&lookup, self);
    if (member[0] != KO_OBJ_NULL) {
        ko_obj_t ret = call_member_n_kw(member, n_args, n_kw, args);
        if (ret != ko_const_none) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("__init__() should return None, not '%s'"), ko_obj_get_type_str(ret));
        }
    } else if (!args_taken) {
        // Neither __new__, __init__ nor a native part would see the arguments.
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q() takes no arguments"), (qstr)self->name);
    }

    ko_obj_class_t *c = (ko_obj_class_t *)self;
    size_t used = as_instance(instance)->members.used;
    if (used > c->members_hint && used <= KO_CLASS_MEMBERS_HINT_MAX) {
        c->members_hint = (uint8_t)used;
    }

    // A native part nobody built is made from the same arguments.
    if (native_base != nullptr && as_instance(instance)->subobj[0] == KO_NATIVE_BASE_MARKER) {
        as_instance(instance)->subobj[0] = KO_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return instance;
}

// ---------------------------------------------------------------------------
// Printing.

void ko_obj_instance_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    ko_obj_t member[2];
    qstr meth = (kind == PRINT_STR) ? KO_QSTR___str__ : KO_QSTR___repr__;
    lookup_special(self_in, meth, KO_CLASS_SLOT_OFFSET(print), member);
    if (member[0] == KO_OBJ_NULL && kind == PRINT_STR) {
        meth = KO_QSTR___repr__;
        lookup_special(self_in, meth, 0, member);  // str() falls back to repr()
    }

    if (member[0] == KO_OBJ_SENTINEL) {
        ko_obj_t sub = native_part(self_in);
        if (ko_obj_is_native_exception_instance(sub)) {
            // The class name stands in front of the native exception's arguments.
            if (kind != PRINT_STR) {
                ko_printf(print, "%q", (qstr)as_instance(self_in)->base.type->name);
            }
            kind = (ko_print_kind_t)(kind | PRINT_EXC_SUBCLASS);
        }
        ko_obj_print_helper(print, sub, kind);
        return;
    }
    if (member[0] != KO_OBJ_NULL) {
        ko_obj_t r = call_member(member, 0, nullptr);
        // The text must be a str (or an instance of a subclass of it): printing another
        // object in its place would hide a faulty method.
        if (!ko_obj_is_str(r) && ko_obj_cast_to_native_base(r, &ko_type_str) == KO_OBJ_NULL) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("%q returned non-string (type %s)"), meth,
                                    ko_obj_get_type_str(r));
        }
        ko_obj_print_helper(print, r, PRINT_STR);
        return;
    }
    ko_printf(print, "<%q object at %p>", (qstr)as_instance(self_in)->base.type->name, KO_OBJ_TO_PTR(self_in));
}

// ---------------------------------------------------------------------------
// Operators.

// A __len__ result as the small int the length protocol promises.
static ko_obj_t checked_len(ko_obj_t len) {
    if (!ko_obj_is_int(len) && !ko_obj_is_bool(len)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%s' object cannot be interpreted as an integer"),
                                ko_obj_get_type_str(len));
    }
    ko_int_t n = ko_obj_get_int(len);  // OverflowError beyond a machine word
    if (n < 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("__len__() should return >= 0"));
    }
    if (!KO_SMALL_INT_FITS(n)) {
        ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("cannot fit 'int' into an index-sized integer"));
    }
    return KO_OBJ_NEW_SMALL_INT(n);
}

ko_obj_t ko_obj_instance_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_t member[2];
    lookup_special(self_in, (qstr)ko_unary_op_method_name[op], KO_CLASS_SLOT_OFFSET(unary_op), member);
    if (member[0] == KO_OBJ_SENTINEL) {
        return ko_unary_op(op, native_part(self_in));
    }
    if (member[0] != KO_OBJ_NULL) {
        if (op == KO_UNARY_OP_HASH && member[0] == ko_const_none) {
            return KO_OBJ_NULL;  // `__hash__ = None` makes the class unhashable
        }
        ko_obj_t val = call_member(member, 0, nullptr);
        switch (op) {
            case KO_UNARY_OP_HASH:
                return KO_OBJ_NEW_SMALL_INT(ko_obj_get_int_truncated(val));
            case KO_UNARY_OP_INT_MAYBE:
                if (!ko_obj_is_int(val)) {
                    ko_raise_TypeError(nullptr);
                }
                return val;
            case KO_UNARY_OP_BOOL:
                if (!ko_obj_is_bool(val)) {
                    ko_raise_TypeError_varg(KO_ERROR_TEXT("__bool__ should return bool, returned %s"),
                                            ko_obj_get_type_str(val));
                }
                return val;
            case KO_UNARY_OP_LEN:
                return checked_len(val);
            default:
                return val;
        }
    }
    if (op == KO_UNARY_OP_HASH) {
        // Without __hash__: by identity, unless the class defines equality.
        lookup_special(self_in, KO_QSTR___eq__, 0, member);
        return member[0] == KO_OBJ_NULL ? KO_OBJ_NEW_SMALL_INT((ko_uint_t)self_in) : KO_OBJ_NULL;
    }
    return KO_OBJ_NULL;
}

ko_obj_t ko_obj_instance_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    ko_obj_t member[2];
    lookup_special(lhs_in, (qstr)ko_binary_op_method_name[op], KO_CLASS_SLOT_OFFSET(binary_op), member);
    if (member[0] == KO_OBJ_SENTINEL) {
        ko_obj_t sub = native_part(lhs_in);
        if (op != KO_BINARY_OP_EQUAL && op != KO_BINARY_OP_NOT_EQUAL && op != KO_BINARY_OP_CONTAINS) {
            // Native operations expect native operands on both sides (MyInt(2) * MyInt(3)).
            ko_obj_t rhs_sub = ko_obj_instance_native_part(rhs_in);
            if (rhs_sub != KO_OBJ_NULL) {
                rhs_in = rhs_sub;
            }
        }
        if (ko_binary_op_is_reflected(op)) {
            // The runtime swapped the operands of `other OP self`: redo it with the native part.
            return ko_binary_op(ko_binary_op_plain(op), rhs_in, sub);
        }
        ko_obj_t res = ko_binary_op(op, sub, rhs_in);
        // An in-place operation that changed the native part leaves the instance in place.
        return res == sub && ko_binary_op_is_inplace(op) ? lhs_in : res;
    }
    if (member[0] == KO_OBJ_NULL) {
        return KO_OBJ_NULL;
    }
    ko_obj_t res = call_member(member, 1, &rhs_in);
    if (res == ko_const_notimplemented) {
        return KO_OBJ_NULL;  // the runtime tries the reflected form
    }
    if (op == KO_BINARY_OP_CONTAINS) {
        return ko_obj_new_bool(ko_obj_is_true(res));
    }
    return res;
}

// ---------------------------------------------------------------------------
// Subscripts, iteration, buffers and calls.

ko_obj_t ko_obj_instance_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    qstr meth = value == KO_OBJ_NULL ? KO_QSTR___delitem__
                : value == KO_OBJ_SENTINEL ? KO_QSTR___getitem__
                                           : KO_QSTR___setitem__;
    ko_obj_t member[2];
    lookup_special(self_in, meth, KO_CLASS_SLOT_OFFSET(subscr), member);
    if (member[0] == KO_OBJ_SENTINEL) {
        // The dict family looks __missing__ up on the instance itself (finding its native
        // record through ko_obj_cast_to_native_base); every other native slot is given the
        // native part, which is the record it expects.
        const ko_obj_type_t *native_base = class_of(self_in)->native_base;
        ko_obj_t target = KO_OBJ_TYPE_GET_SLOT(native_base, make_new) == ko_obj_dict_make_new ? self_in
                                                                                              : native_part(self_in);
        return KO_OBJ_TYPE_GET_SLOT(native_base, subscr)(target, index, value);
    }
    if (member[0] == KO_OBJ_NULL) {
        return KO_OBJ_NULL;
    }
    if (value == KO_OBJ_SENTINEL) {
        return call_member(member, 1, &index);
    }
    ko_obj_t args[2] = {index, value};
    call_member(member, value == KO_OBJ_NULL ? 1 : 2, args);
    return ko_const_none;
}

ko_obj_t ko_obj_instance_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf) {
    ko_obj_t member[2];
    lookup_special(self_in, KO_QSTR___iter__, KO_CLASS_SLOT_OFFSET(iter), member);
    if (member[0] == KO_OBJ_SENTINEL) {
        ko_obj_t sub = native_part(self_in);
        const ko_obj_type_t *native_base = class_of(self_in)->native_base;
        ko_uint_t iter_flags = native_base->flags & KO_TYPE_FLAG_ITER_IS_STREAM;
        if (iter_flags == KO_TYPE_FLAG_ITER_IS_ITERNEXT || iter_flags == KO_TYPE_FLAG_ITER_IS_STREAM) {
            return sub;  // its own iterator
        }
        if (iter_buf == nullptr) {
            iter_buf = m_new_obj(ko_obj_iter_buf_t);
        }
        ko_getiter_fun_t getiter = iter_flags == KO_TYPE_FLAG_ITER_IS_CUSTOM
                                       ? KO_OBJ_TYPE_GET_ITER_SLOT(native_base, iter_custom)->getiter
                                       : KO_OBJ_TYPE_GET_ITER_SLOT(native_base, getiter);
        return getiter(sub, iter_buf);
    }
    if (member[0] == KO_OBJ_NULL) {
        return KO_OBJ_NULL;
    }
    return call_member(member, 0, nullptr);
}

ko_int_t ko_obj_instance_get_buffer(ko_obj_t self_in, ko_buffer_info_t *bufinfo, ko_uint_t flags) {
    ko_obj_t member[2];
    lookup_special(self_in, KO_QSTR_, KO_CLASS_SLOT_OFFSET(buffer), member);
    if (member[0] == KO_OBJ_SENTINEL) {
        ko_obj_t sub = native_part(self_in);
        const ko_obj_type_t *native_base = class_of(self_in)->native_base;
        return KO_OBJ_TYPE_GET_SLOT(native_base, buffer)(sub, bufinfo, flags);
    }
    return 1;  // no Python-level buffer protocol
}

ko_obj_t ko_obj_instance_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_obj_t member[2];
    lookup_special(self_in, KO_QSTR___call__, KO_CLASS_SLOT_OFFSET(call), member);
    if (member[0] == KO_OBJ_NULL) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object isn't callable"),
                                (qstr)as_instance(self_in)->base.type->name);
    }
    if (member[0] == KO_OBJ_SENTINEL) {
        ko_obj_t sub = native_part(self_in);
        return ko_call_function_n_kw(sub, n_args, n_kw, args);
    }
    return call_member_n_kw(member, n_args, n_kw, args);
}

bool ko_obj_instance_is_callable(ko_obj_t self_in) {
    ko_obj_t member[2];
    lookup_special(self_in, KO_QSTR___call__, KO_CLASS_SLOT_OFFSET(call), member);
    return member[0] != KO_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// Attributes.

// Names that are never answered by __getattr__.
static bool getattr_excluded(qstr attr) {
    return attr == KO_QSTR___getattr__ || attr == KO_QSTR___get__ || attr == KO_QSTR___set__ ||
           attr == KO_QSTR___delete__ || attr == KO_QSTR___set_name__ || attr == KO_QSTR___setattr__ ||
           attr == KO_QSTR___delattr__;
}

static void instance_load_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    ko_obj_instance_t *self = as_instance(self_in);
    ko_map_elem_t *elem = ko_map_lookup(&self->members, KO_OBJ_NEW_QSTR(attr), KO_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == KO_QSTR___dict__) {
        dest[0] = ko_obj_dict_fixed_copy(&self->members);
        return;
    }

    ko_class_lookup_t lookup = {self_in, attr, 0, dest, false};
    ko_obj_class_lookup(&lookup, self->base.type);
    ko_obj_t member = dest[0];
    if (member != KO_OBJ_NULL) {
        if (self->base.type->flags & KO_TYPE_FLAG_SPECIAL_ACCESSORS) {
            if (ko_obj_is_type(member, &ko_type_property)) {
                dest[0] = ko_obj_property_call_getter(member, self_in);
                dest[1] = KO_OBJ_NULL;
            } else {
                ko_obj_t get[4];
                if (ko_obj_instance_type_method(member, KO_QSTR___get__, get)) {
                    get[2] = self_in;
                    get[3] = KO_OBJ_FROM_PTR((void *)self->base.type);
                    dest[0] = ko_call_method_n_kw(2, 0, get);
                    dest[1] = KO_OBJ_NULL;
                }
            }
        }
        return;
    }

    if (getattr_excluded(attr)) {
        return;
    }
    ko_obj_t getattr[3];
    ko_load_method_maybe(self_in, KO_QSTR___getattr__, getattr);
    if (getattr[0] != KO_OBJ_NULL) {
        getattr[2] = KO_OBJ_NEW_QSTR(attr);
        dest[0] = ko_call_method_n_kw(1, 0, getattr);
        dest[1] = KO_OBJ_NULL;
    }
}

// Store (value non-NULL) or delete through a property, a descriptor or __setattr__/__delattr__.
// Returns true when one of them handled it, false to fall back to the members map; a property
// that cannot do the operation fails the store (*failed).
static bool instance_special_store(ko_obj_t self_in, qstr attr, ko_obj_t value, bool *failed) {
    ko_obj_t member[4];
    ko_class_lookup_t lookup = {self_in, attr, 0, member, false};
    member[0] = member[1] = KO_OBJ_NULL;
    ko_obj_class_lookup(&lookup, as_instance(self_in)->base.type);
    if (member[0] != KO_OBJ_NULL && ko_obj_is_type(member[0], &ko_type_property)) {
        size_t n_proxy;
        const ko_obj_t *proxy = ko_obj_property_get(member[0], &n_proxy);
        ko_obj_t fun = value != KO_OBJ_NULL ? proxy[1] : proxy[2];
        if (fun == ko_const_none) {
            *failed = true;
            return false;
        }
        ko_obj_t args[2] = {self_in, value};
        ko_call_function_n_kw(fun, value != KO_OBJ_NULL ? 2 : 1, 0, args);
        return true;
    }
    if (member[0] != KO_OBJ_NULL) {
        ko_obj_t descriptor = member[0];
        if (ko_obj_instance_type_method(descriptor, value != KO_OBJ_NULL ? KO_QSTR___set__ : KO_QSTR___delete__,
                                        member)) {
            member[2] = self_in;
            member[3] = value;
            ko_call_method_n_kw(value != KO_OBJ_NULL ? 2 : 1, 0, member);
            return true;
        }
    }
    ko_load_method_maybe(self_in, value != KO_OBJ_NULL ? KO_QSTR___setattr__ : KO_QSTR___delattr__, member);
    if (member[0] != KO_OBJ_NULL) {
        member[2] = KO_OBJ_NEW_QSTR(attr);
        member[3] = value;
        ko_call_method_n_kw(value != KO_OBJ_NULL ? 2 : 1, 0, member);
        return true;
    }
    return false;
}

void ko_obj_instance_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] == KO_OBJ_NULL) {
        instance_load_attr(self_in, attr, dest);
        return;
    }
    ko_obj_instance_t *self = as_instance(self_in);
    ko_obj_t value = dest[1];
    if (self->base.type->flags & KO_TYPE_FLAG_SPECIAL_ACCESSORS) {
        bool failed = false;
        if (instance_special_store(self_in, attr, value, &failed)) {
            dest[0] = KO_OBJ_NULL;
            return;
        }
        if (failed) {
            return;
        }
    }
    // An exception keeps args, __cause__, __context__, __suppress_context__ and __traceback__
    // in its native record, where raising and printing read them: a store goes there, not
    // into the members, which loads would find first.
    const ko_obj_type_t *native_base = class_of(self_in)->native_base;
    if (native_base != nullptr && KO_OBJ_TYPE_GET_SLOT_OR_NULL(native_base, make_new) == ko_obj_exception_make_new) {
        ko_obj_exception_attr(self_in, attr, dest);
        if (dest[0] == KO_OBJ_NULL) {
            return;
        }
    }
    ko_obj_t key = KO_OBJ_NEW_QSTR(attr);
    if (value != KO_OBJ_NULL) {
        ko_map_lookup(&self->members, key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        dest[0] = KO_OBJ_NULL;
    } else if (ko_map_lookup(&self->members, key, KO_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
        dest[0] = KO_OBJ_NULL;
    }
}
