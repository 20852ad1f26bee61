// The `type` type: creating user classes, attribute access on classes, the search along the
// bases and subclass tests.
//
// A type object is itself an object whose type is `type`. Native types are read-only records
// with at most one parent; user classes (ko_obj_class_t, KO_TYPE_FLAG_INSTANCE_TYPE) are heap
// records whose parent may be a tuple of bases. The search along the bases is depth first and
// left to right, and never answers from `object` unless it starts there; a native type can
// answer a special-method lookup for itself through one slot-index byte (the shortcut), so
// subclasses of built-in types dispatch operators to native code without dict lookups.
#include "py/objtype.h"

#include "py/nlr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

static bool is_type_object(ko_const_obj_t o) {
    return ko_obj_is_type(o, &ko_type_type);
}

// The parent slot of a type as a list of bases: NULL (none), one type, or a tuple's items.
static size_t type_bases(const ko_obj_type_t *type, const ko_obj_t **bases, ko_obj_t *single) {
    if (!KO_OBJ_TYPE_HAS_SLOT(type, parent)) {
        return 0;
    }
    const void *parent = KO_OBJ_TYPE_GET_SLOT(type, parent);
    if (ko_obj_is_type(parent, &ko_type_tuple)) {
        const ko_obj_tuple_t *tuple = (const ko_obj_tuple_t *)parent;
        *bases = tuple->items;
        return tuple->len;
    }
    *single = KO_OBJ_FROM_PTR((void *)parent);
    *bases = single;
    return 1;
}

// ---------------------------------------------------------------------------
// The search along the bases.

// The native part of `obj` for step 3 of the search: only a real instance of a user class
// with a built native part has one.
ko_obj_t ko_obj_instance_native_part(ko_obj_t obj) {
    if (!KO_OBJ_IS_OBJ(obj) || obj == KO_OBJ_NULL) {
        return KO_OBJ_NULL;
    }
    const ko_obj_type_t *type = ((ko_obj_base_t *)KO_OBJ_TO_PTR(obj))->type;
    if (!ko_obj_is_instance_type(type) || ((const ko_obj_class_t *)type)->native_base == nullptr) {
        return KO_OBJ_NULL;
    }
    ko_obj_t sub = ((ko_obj_instance_t *)KO_OBJ_TO_PTR(obj))->subobj[0];
    return sub == KO_NATIVE_BASE_MARKER ? KO_OBJ_NULL : sub;
}

uint32_t ko_class_version;

// The search of ko_obj_class_lookup for an instance attribute, limited to user classes: 1
// found, 0 not found, -1 a native type met (the caller gives up).
static int class_find_member(const ko_obj_type_t *type, ko_obj_t key, const ko_obj_type_t **owner,
                             ko_map_elem_t **elem) {
    for (;;) {
        if (ko_obj_is_native_type(type)) {
            return type == &ko_type_object ? 0 : -1;
        }
        if (KO_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            ko_map_t *locals = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
            ko_map_elem_t *e = ko_map_lookup(locals, key, KO_MAP_LOOKUP);
            if (e != nullptr) {
                *owner = type;
                *elem = e;
                return 1;
            }
        }
        ko_obj_t single;
        const ko_obj_t *bases;
        size_t n = type_bases(type, &bases, &single);
        if (n == 0) {
            return 0;
        }
        for (size_t i = 0; i + 1 < n; ++i) {
            if (bases[i] == KO_OBJ_FROM_PTR((void *)&ko_type_object)) {
                continue;
            }
            KO_STACK_CHECK();
            int r = class_find_member((const ko_obj_type_t *)KO_OBJ_TO_PTR(bases[i]), key, owner, elem);
            if (r != 0) {
                return r;
            }
        }
        type = (const ko_obj_type_t *)KO_OBJ_TO_PTR(bases[n - 1]);
    }
}

bool ko_obj_class_find_member(const ko_obj_type_t *type, qstr attr, const ko_obj_type_t **owner,
                              ko_map_elem_t **elem) {
    return class_find_member(type, KO_OBJ_NEW_QSTR(attr), owner, elem) > 0;
}

void ko_obj_class_lookup(ko_class_lookup_t *lookup, const ko_obj_type_t *type) {
    ko_obj_t *dest = lookup->dest;
    for (;;) {
        bool native = ko_obj_is_native_type(type);
        // A native type answers for a special method through its own slot.
        if (lookup->slot_offset != 0 && native) {
            uint8_t index = *((const uint8_t *)type + lookup->slot_offset);
            if (index != 0 || (lookup->slot_offset == KO_CLASS_SLOT_OFFSET(iter) &&
                               (type->flags & KO_TYPE_FLAG_ITER_IS_STREAM) == KO_TYPE_FLAG_ITER_IS_STREAM)) {
                dest[0] = KO_OBJ_SENTINEL;
                return;
            }
        }

        if (lookup->attr != KO_QSTRnull && KO_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            ko_map_t *locals = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
            ko_map_elem_t *elem = ko_map_lookup(locals, KO_OBJ_NEW_QSTR(lookup->attr), KO_MAP_LOOKUP);
            if (elem != nullptr) {
                if (lookup->is_type) {
                    // Bound for the class that was asked (a class method sees the subclass). A
                    // native method of a native base is checked against that class, as it is
                    // on the native type itself (the conversion would take it for a plain
                    // attribute of a user class).
                    const ko_obj_type_t *asked = (const ko_obj_type_t *)KO_OBJ_TO_PTR(lookup->obj);
                    ko_obj_t member = elem->value;
                    if (native && type != &ko_type_object && ko_obj_is_instance_type(asked) && KO_OBJ_IS_OBJ(member) &&
                        (((ko_obj_base_t *)KO_OBJ_TO_PTR(member))->type->flags & KO_TYPE_FLAG_NATIVE_FUNCTION)) {
                        dest[0] = ko_obj_new_checked_fun(asked, member);
                    } else {
                        ko_convert_member_lookup(KO_OBJ_NULL, asked, member, dest);
                    }
                } else if (ko_obj_is_type(elem->value, &ko_type_property)) {
                    dest[0] = elem->value;  // the instance's attribute load runs its getter
                } else {
                    ko_convert_member_lookup(lookup->obj, type, elem->value, dest);
                }
                return;
            }
        }

        // Attributes a native type serves from its attr slot come from the native part.
        if (native && !lookup->is_type && type != &ko_type_object && lookup->attr != KO_QSTRnull) {
            ko_obj_t sub = ko_obj_instance_native_part(lookup->obj);
            if (sub != KO_OBJ_NULL) {
                ko_load_method_maybe(sub, lookup->attr, dest);
                if (dest[0] != KO_OBJ_NULL) {
                    return;
                }
            }
        }

        ko_obj_t single;
        const ko_obj_t *bases;
        size_t n = type_bases(type, &bases, &single);
        if (n == 0) {
            return;
        }
        // Every base but the last completely (depth first), then the last in this loop.
        for (size_t i = 0; i + 1 < n; ++i) {
            if (bases[i] == KO_OBJ_FROM_PTR((void *)&ko_type_object)) {
                continue;
            }
            KO_STACK_CHECK();
            ko_obj_class_lookup(lookup, (const ko_obj_type_t *)KO_OBJ_TO_PTR(bases[i]));
            if (dest[0] != KO_OBJ_NULL) {
                return;
            }
        }
        type = (const ko_obj_type_t *)KO_OBJ_TO_PTR(bases[n - 1]);
        if (type == &ko_type_object) {
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Special accessors and descriptors.

bool ko_obj_instance_type_method(ko_obj_t obj, qstr name, ko_obj_t *dest) {
    dest[0] = KO_OBJ_NULL;
    dest[1] = KO_OBJ_NULL;
    if (!KO_OBJ_IS_OBJ(obj) || obj == KO_OBJ_NULL) {
        return false;
    }
    const ko_obj_type_t *type = ((ko_obj_base_t *)KO_OBJ_TO_PTR(obj))->type;
    if (!ko_obj_is_instance_type(type)) {
        return false;
    }
    ko_class_lookup_t lookup = {obj, name, 0, dest, false};
    ko_obj_class_lookup(&lookup, type);
    return dest[0] != KO_OBJ_NULL;
}

// True if `value` is a descriptor (its class defines __get__, __set__ or __delete__) or has
// __set_name__ (want_set_name). Lookups that raise count as "no".
static bool value_has_method(ko_obj_t value, const uint16_t *names, size_t n_names) {
    if (!KO_OBJ_IS_OBJ(value) || !ko_obj_is_instance_type(((ko_obj_base_t *)KO_OBJ_TO_PTR(value))->type)) {
        return false;  // only instances of user classes define these methods
    }
    volatile bool found = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t dest[2];
        for (size_t i = 0; i < n_names && !found; ++i) {
            found = ko_obj_instance_type_method(value, (qstr)names[i], dest);
        }
        nlr_pop();
    }
    return found;
}

static const uint16_t descriptor_names[] = {KO_QSTR___get__, KO_QSTR___set__, KO_QSTR___delete__};
static const uint16_t set_name_names[] = {KO_QSTR___set_name__};

bool ko_obj_class_entry_needs_special_accessors(qstr name, ko_obj_t value) {
    return name == KO_QSTR___setattr__ || name == KO_QSTR___delattr__ || ko_obj_is_type(value, &ko_type_property) ||
           value_has_method(value, descriptor_names, KO_ARRAY_SIZE(descriptor_names));
}

// ---------------------------------------------------------------------------
// Creating a class.

static bool is_plain_function(ko_obj_t o) {
    return ko_obj_is_fun(o) || ko_obj_is_type(o, &ko_type_closure);
}

ko_obj_t ko_obj_new_type(qstr name, ko_obj_t bases_tuple, ko_obj_t locals_dict) {
    if (!ko_obj_is_type(bases_tuple, &ko_type_tuple) || !ko_obj_is_dict_or_ordereddict(locals_dict)) {
        ko_raise_TypeError(nullptr);
    }
    size_t n_bases;
    ko_obj_t *bases;
    ko_obj_tuple_get(bases_tuple, &n_bases, &bases);
    ++ko_class_version;  // a new class may sit where a collected one was

    uint16_t flags = KO_TYPE_FLAG_INSTANCE_TYPE | KO_TYPE_FLAG_EQ_NOT_REFLEXIVE | KO_TYPE_FLAG_EQ_ANY_TYPE |
                     KO_TYPE_FLAG_EQ_HAS_NE;
    const ko_obj_type_t *native_base = nullptr;
    size_t n_native_bases = 0;
    bool has_finaliser = false;
    for (size_t i = 0; i < n_bases; ++i) {
        if (!is_type_object(bases[i])) {
            ko_raise_TypeError(nullptr);
        }
        const ko_obj_type_t *t = (const ko_obj_type_t *)KO_OBJ_TO_PTR(bases[i]);
        if (!KO_OBJ_TYPE_HAS_SLOT(t, make_new)) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("type '%q' isn't an acceptable base type"), (qstr)t->name);
        }
        flags |= t->flags & KO_TYPE_FLAG_SPECIAL_ACCESSORS;
        if (ko_obj_is_instance_type(t)) {
            const ko_obj_class_t *c = (const ko_obj_class_t *)t;
            if (c->native_base != nullptr) {
                native_base = c->native_base;
                ++n_native_bases;
            }
            has_finaliser |= c->has_finaliser;
        } else if (t != &ko_type_object) {
            native_base = t;
            ++n_native_bases;
        }
    }
    if (n_native_bases > 1) {
        ko_raise_TypeError(KO_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }

    ko_map_t *locals = ko_obj_dict_get_map(locals_dict);
    // A plain function as __new__ is a static method, as the language implies.
    ko_map_elem_t *new_elem = ko_map_lookup(locals, KO_OBJ_NEW_QSTR(KO_QSTR___new__), KO_MAP_LOOKUP);
    if (new_elem != nullptr && is_plain_function(new_elem->value)) {
        ko_obj_static_class_method_t *sm = ko_obj_malloc(ko_obj_static_class_method_t, &ko_type_staticmethod);
        sm->fun = new_elem->value;
        new_elem->value = KO_OBJ_FROM_PTR(sm);
    }

    ko_obj_class_t *cls = ko_obj_malloc(ko_obj_class_t, &ko_type_type);
    ko_obj_type_t *o = (ko_obj_type_t *)&cls->type;
    o->name = (uint16_t)name;
    KO_OBJ_TYPE_SET_SLOT(o, make_new, ko_obj_instance_make_new, 0);
    KO_OBJ_TYPE_SET_SLOT(o, print, ko_obj_instance_print, 1);
    KO_OBJ_TYPE_SET_SLOT(o, call, ko_obj_instance_call, 2);
    KO_OBJ_TYPE_SET_SLOT(o, unary_op, ko_obj_instance_unary_op, 3);
    KO_OBJ_TYPE_SET_SLOT(o, binary_op, ko_obj_instance_binary_op, 4);
    KO_OBJ_TYPE_SET_SLOT(o, attr, ko_obj_instance_attr, 5);
    KO_OBJ_TYPE_SET_SLOT(o, subscr, ko_obj_instance_subscr, 6);
    o->slot_index_iter = 8;
    o->slots[7].getiter = ko_obj_instance_getiter;
    KO_OBJ_TYPE_SET_SLOT(o, buffer, ko_obj_instance_get_buffer, 8);
    KO_OBJ_TYPE_SET_SLOT(o, locals_dict, (ko_obj_dict_t *)KO_OBJ_TO_PTR(locals_dict), 9);
    if (n_bases > 0) {
        const void *parent = n_bases == 1 ? KO_OBJ_TO_PTR(bases[0]) : KO_OBJ_TO_PTR(bases_tuple);
        KO_OBJ_TYPE_SET_SLOT(o, parent, parent, 10);
        const ko_obj_type_t *first = (const ko_obj_type_t *)KO_OBJ_TO_PTR(bases[0]);
        if (KO_OBJ_TYPE_HAS_SLOT(first, protocol)) {
            KO_OBJ_TYPE_SET_SLOT(o, protocol, KO_OBJ_TYPE_GET_SLOT(first, protocol), 11);
        }
    }
    cls->native_base = native_base;

    // Entries that need the slower attribute path, and those that want __set_name__.
    size_t n_set_name = 0;
    for (size_t i = 0; i < locals->alloc; ++i) {
        if (!ko_map_slot_is_filled(locals, i)) {
            continue;
        }
        ko_obj_t key = locals->table[i].key;
        ko_obj_t value = locals->table[i].value;
        qstr key_q = KO_OBJ_IS_QSTR(key) ? KO_OBJ_QSTR_VALUE(key) : KO_QSTRnull;
        if (!(flags & KO_TYPE_FLAG_SPECIAL_ACCESSORS) && ko_obj_class_entry_needs_special_accessors(key_q, value)) {
            flags |= KO_TYPE_FLAG_SPECIAL_ACCESSORS;
        }
        if (value_has_method(value, set_name_names, 1)) {
            ++n_set_name;
        }
        if (key_q == KO_QSTR___del__) {
            has_finaliser = true;
        }
    }
    o->flags = flags;
    cls->has_finaliser = has_finaliser;

    for (size_t i = 0; i < n_bases; ++i) {
        ko_obj_type_t *t = (ko_obj_type_t *)KO_OBJ_TO_PTR(bases[i]);
        if (ko_obj_is_instance_type(t)) {
            t->flags |= KO_TYPE_FLAG_HAS_SUBCLASS;
        }
    }

    if (n_set_name > 0) {
        // Collected first: a __set_name__ may change the class dict.
        ko_obj_t pending = ko_obj_new_list(0, nullptr);
        for (size_t i = 0; i < locals->alloc; ++i) {
            if (ko_map_slot_is_filled(locals, i) && value_has_method(locals->table[i].value, set_name_names, 1)) {
                ko_obj_list_append(pending, locals->table[i].value);
                ko_obj_list_append(pending, locals->table[i].key);
            }
        }
        size_t len;
        ko_obj_t *items;
        ko_obj_list_get(pending, &len, &items);
        for (size_t i = 0; i + 1 < len; i += 2) {
            ko_obj_t dest[4];
            if (ko_obj_instance_type_method(items[i], KO_QSTR___set_name__, dest)) {
                dest[2] = KO_OBJ_FROM_PTR(o);
                dest[3] = items[i + 1];
                ko_call_method_n_kw(2, 0, dest);
            }
        }
    }
    return KO_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// The type object.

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

ko_obj_t ko_obj_dict_fixed_copy(const ko_map_t *map) {
    ko_obj_dict_t *dict = ko_obj_malloc(ko_obj_dict_t, &ko_type_dict);
    dict->map = *map;
    if (map->alloc != 0) {
        dict->map.table = m_new(ko_map_elem_t, map->alloc);
        memcpy(dict->map.table, map->table, map->alloc * sizeof(ko_map_elem_t));
    }
    dict->map.is_fixed = 1;
    return KO_OBJ_FROM_PTR(dict);
}

static ko_obj_t type_bases_tuple(const ko_obj_type_t *self) {
    if (self == &ko_type_object) {
        return ko_const_empty_tuple;
    }
    if (!KO_OBJ_TYPE_HAS_SLOT(self, parent)) {
        ko_obj_t object = KO_OBJ_FROM_PTR((void *)&ko_type_object);
        return ko_obj_new_tuple(1, &object);
    }
    const void *parent = KO_OBJ_TYPE_GET_SLOT(self, parent);
    if (ko_obj_is_type(parent, &ko_type_tuple)) {
        return KO_OBJ_FROM_PTR((void *)parent);
    }
    ko_obj_t base = KO_OBJ_FROM_PTR((void *)parent);
    return ko_obj_new_tuple(1, &base);
}

static void type_attr_load(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    const ko_obj_type_t *self = (const ko_obj_type_t *)KO_OBJ_TO_PTR(self_in);
    if (attr == KO_QSTR___name__) {
        dest[0] = KO_OBJ_NEW_QSTR(self->name);
        return;
    }
    if (attr == KO_QSTR___dict__ && KO_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        ko_obj_dict_t *locals = KO_OBJ_TYPE_GET_SLOT(self, locals_dict);
        dest[0] = locals->map.is_fixed ? KO_OBJ_FROM_PTR(locals) : ko_obj_dict_fixed_copy(&locals->map);
        return;
    }
    if (attr == KO_QSTR___bases__) {
        dest[0] = type_bases_tuple(self);
        return;
    }
    ko_class_lookup_t lookup = {self_in, attr, 0, dest, true};
    ko_obj_class_lookup(&lookup, self);
}

static void type_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] == KO_OBJ_NULL) {
        type_attr_load(self_in, attr, dest);
        return;
    }
    // Stores and deletions: only a class with a mutable dict takes them.
    ko_obj_type_t *self = (ko_obj_type_t *)KO_OBJ_TO_PTR(self_in);
    if (!KO_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;
    }
    ko_map_t *locals = &KO_OBJ_TYPE_GET_SLOT(self, locals_dict)->map;
    if (locals->is_fixed) {
        return;
    }
    ko_obj_t key = KO_OBJ_NEW_QSTR(attr);
    ++ko_class_version;
    if (dest[1] == KO_OBJ_NULL) {
        if (ko_map_lookup(locals, key, KO_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = KO_OBJ_NULL;
        }
        return;
    }
    if (!(self->flags & KO_TYPE_FLAG_SPECIAL_ACCESSORS) && ko_obj_class_entry_needs_special_accessors(attr, dest[1])) {
        if (self->flags & KO_TYPE_FLAG_HAS_SUBCLASS) {
            // Subclasses copied the flag when they were created.
            ko_raise_AttributeError(KO_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        self->flags |= KO_TYPE_FLAG_SPECIAL_ACCESSORS;
    }
    if (attr == KO_QSTR___del__ && ko_obj_is_instance_type(self)) {
        ((ko_obj_class_t *)self)->has_finaliser = true;  // instances made from now on
    }
    ko_map_lookup(locals, key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    dest[0] = KO_OBJ_NULL;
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
            KO_STACK_CHECK();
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

// Every class derives from `object`, whether or not its chain of parents says so.
static bool is_subclass_of(ko_obj_t object, ko_obj_t c) {
    return c == KO_OBJ_FROM_PTR((void *)&ko_type_object) ? is_type_object(object) : ko_obj_is_subclass_fast(object, c);
}

ko_obj_t ko_obj_is_subclass(ko_obj_t object, ko_obj_t classinfo) {
    if (is_type_object(classinfo)) {
        return ko_obj_new_bool(is_subclass_of(object, classinfo));
    }
    if (ko_obj_is_type(classinfo, &ko_type_tuple)) {
        const ko_obj_tuple_t *classes = (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(classinfo);
        for (size_t i = 0; i < classes->len; ++i) {
            ko_obj_t c = classes->items[i];
            if (!is_type_object(c)) {
                ko_raise_TypeError(KO_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
            }
            if (is_subclass_of(object, c)) {
                return ko_const_true;
            }
        }
        return ko_const_false;
    }
    ko_raise_TypeError(KO_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
}
