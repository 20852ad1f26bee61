// Classes and instances: user classes, their instances, attribute lookup along the bases and
// the native part of instances of classes derived from a built-in type.
//
// Invariants:
// - A user class is a ko_obj_class_t allocated on the heap with KO_TYPE_FLAG_INSTANCE_TYPE.
//   Its slots are always the instance slots at fixed positions (make_new 1 ... locals_dict
//   10, parent 11 when it has bases, protocol 12 when its first base has one). The parent
//   is the single base, or a tuple of bases when there are several.
// - Along all of a class's bases there is at most one native type other than `object`
//   (native_base); an instance of such a class has exactly one native sub-object, which is
//   ko_native_base_init_wrapper_obj until the native part has been built, and is replaced by
//   the native object exactly when super().__init__() (or construction) builds it.
// - Instances keep their attributes in `members`, a map whose keys are interned strings.
#pragma once

#include "py/map.h"
#include "py/obj.h"

// A user class: a type with every slot, followed by what construction needs without a search.
struct ko_obj_class_t {
    ko_obj_full_type_t type;
    const ko_obj_type_t *native_base;  // the native type along the bases (not `object`), or NULL
    bool has_finaliser;                // a __del__ is defined in this class or a user base
    uint8_t members_hint;              // attributes the instances had after __init__ (at most
                                       // KO_CLASS_MEMBERS_HINT_MAX): the room new ones start with
};
#define KO_CLASS_MEMBERS_HINT_MAX (32)

// An instance of a user class. subobj has one word when the class has a native base.
struct ko_obj_instance_t {
    ko_obj_base_t base;
    ko_map_t members;
    ko_obj_t subobj[];
};

// A lookup along the bases of a class (ko_obj_class_lookup).
struct ko_class_lookup_t {
    ko_obj_t obj;        // the instance, or the class itself when is_type; NULL for neither
    qstr attr;           // the name; KO_QSTRnull never matches an attribute
    size_t slot_offset;  // special-method lookups: offset of the slot-index byte a native type
                         // answers for itself (KO_CLASS_SLOT_OFFSET), 0 for none
    ko_obj_t *dest;      // two words, receiving the bound member
    bool is_type;        // a lookup on a class rather than on an instance
};
#define KO_CLASS_SLOT_OFFSET(slot) offsetof(ko_obj_type_t, slot_index_##slot)

// The marker held as the native part of an instance until super().__init__() builds it; it
// is also the function that super().__init__ resolves to when the next class is native.
KO_DECLARE_CONST_FUN_OBJ_KW(ko_native_base_init_wrapper_obj);
#define KO_NATIVE_BASE_MARKER (KO_OBJ_FROM_PTR((void *)&ko_native_base_init_wrapper_obj))

static inline bool ko_obj_is_instance_type(const ko_obj_type_t *type) {
    return (type->flags & KO_TYPE_FLAG_INSTANCE_TYPE) != 0;
}

// Searches `type` and its bases (depth first, left to right, `object` excluded) for
// lookup->attr and leaves the bound member in lookup->dest (dest[0] NULL if not found,
// KO_OBJ_SENTINEL if a native type's slot answers for the special method). May call
// attribute loads of the native part, which can raise.
void ko_obj_class_lookup(ko_class_lookup_t *lookup, const ko_obj_type_t *type);

// Changes whenever an attribute of any class may have been added, replaced or removed
// through the class (stores, deletions) and whenever a class is made: a remembered result
// of ko_obj_class_find_member is valid while it stays the same.
extern uint32_t ko_class_version;

// Where an attribute load on an instance of `type` finds `attr` among the classes when the
// hierarchy holds user classes only (and `object`): the class that defines it and its entry
// in that class's map. False when no class defines it or when the search would meet a
// native type, whose attributes only the full lookup (ko_obj_class_lookup) serves.
bool ko_obj_class_find_member(const ko_obj_type_t *type, qstr attr, const ko_obj_type_t **owner,
                              ko_map_elem_t **elem);

// A fresh instance of the user class `cls` with no attributes; its native part (if any) is
// the marker. *native_base receives the class's native base or NULL. Allocates.
ko_obj_instance_t *ko_obj_new_instance(const ko_obj_type_t *cls, const ko_obj_type_t **native_base);

// The built native part of an instance of a user class, or NULL when `obj` is no such instance,
// its class has no native base, or the part is not built yet.
ko_obj_t ko_obj_instance_native_part(ko_obj_t obj);

// True if storing `value` under `name` in a class dict calls for the special-accessor flag
// (`__setattr__`, `__delattr__`, a property, or a descriptor). Never raises.
bool ko_obj_class_entry_needs_special_accessors(qstr name, ko_obj_t value);

// For an instance of a user class whose class defines `name` (looked up on the class, never
// the instance's own attributes), the bound method in dest and true; false otherwise.
bool ko_obj_instance_type_method(ko_obj_t obj, qstr name, ko_obj_t *dest);

// The slots of user classes (py/objinstance.cpp), in their fixed positions.
ko_obj_t ko_obj_instance_make_new(const ko_obj_type_t *self, size_t n_args, size_t n_kw, const ko_obj_t *args);
void ko_obj_instance_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind);
ko_obj_t ko_obj_instance_unary_op(ko_unary_op_t op, ko_obj_t self_in);
ko_obj_t ko_obj_instance_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in);
void ko_obj_instance_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest);
ko_obj_t ko_obj_instance_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value);
ko_int_t ko_obj_instance_get_buffer(ko_obj_t self_in, ko_buffer_info_t *bufinfo, ko_uint_t flags);

// A read-only copy of a map, as a new dict (the `__dict__` of instances and user classes).
ko_obj_t ko_obj_dict_fixed_copy(const ko_map_t *map);

// The `super` object (py/objsuper.cpp).
struct ko_obj_super_t {
    ko_obj_base_t base;
    const ko_obj_type_t *type;
    ko_obj_t obj;
};

// The `property` object (py/objproperty.cpp): getter, setter, deleter, None when absent.
struct ko_obj_property_t {
    ko_obj_base_t base;
    ko_obj_t proxy[3];
};

// Properties of native types, for their read-only locals tables: a getter function object
// (taking the instance) and, for KO_PROPERTY_GETSET, a setter (taking the instance and the
// value). The type needs KO_TYPE_FLAG_SPECIAL_ACCESSORS for loads to call the getter.
#define KO_PROPERTY_GETTER(prop_name, getter_obj)                  \
    static const ko_obj_property_t prop_name = {{&ko_type_property}, \
                                                {(ko_obj_t)(getter_obj), ko_const_none, ko_const_none}}
#define KO_PROPERTY_GETSET(prop_name, getter_obj, setter_obj)      \
    static const ko_obj_property_t prop_name = {{&ko_type_property}, \
                                                {(ko_obj_t)(getter_obj), (ko_obj_t)(setter_obj), ko_const_none}}

// Calls prop's getter with obj; AttributeError "unreadable attribute" when it has none.
ko_obj_t ko_obj_property_call_getter(ko_obj_t prop, ko_obj_t obj);
