// Named tuples and attribute tuples: tuples whose items can also be read by name.
//
// Both share the tuple record (py/objtuple.h) and tuple's slots; they differ in where the
// field names live:
// - a named tuple's type (ko_obj_namedtuple_type_t, made at run time by
//   collections.namedtuple) carries them after its nine slots (the last, its locals dict,
//   holds `_fields` and the methods `_asdict`, `_replace` and `_make`);
// - an attribute tuple (type ko_type_attrtuple, built as constant data) carries a pointer
//   to them in the word after its items.
// Items are immutable: storing or deleting a field raises AttributeError.
#pragma once

#include "py/obj.h"
#include "py/objtuple.h"

#define KO_NAMEDTUPLE_SLOTS (9)

struct ko_obj_namedtuple_type_t {
    KO_OBJ_TYPE_HEADER;
    ko_type_slot_t slots[KO_NAMEDTUPLE_SLOTS];
    size_t n_fields;
    qstr fields[];
};

// A new named-tuple type called `name` with n_fields interned field names. Allocates.
ko_obj_namedtuple_type_t *ko_obj_new_namedtuple_type(qstr name, size_t n_fields, const ko_obj_t *fields);
// collections.namedtuple(name, fields).
KO_DECLARE_CONST_FUN_OBJ_2(ko_namedtuple_obj);

// Attribute tuples in read-only memory: n items, then the address of n field names.
extern const ko_obj_type_t ko_type_attrtuple;

template <size_t N>
struct ko_rom_attrtuple_t {
    ko_obj_base_t base;
    size_t len;
    ko_rom_obj_t items[N];
    const qstr_short_t *fields;
};

// Defines a constant attribute tuple:
//   static const qstr_short_t impl_fields[] = {KO_QSTR_name, KO_QSTR_version};
//   KO_DEFINE_ATTRTUPLE(impl_obj, impl_fields, 2, KO_ROM_QSTR(KO_QSTR_fernwick), KO_ROM_PTR(&version_obj));
#define KO_DEFINE_ATTRTUPLE(obj_name, fields_array, n, ...) \
    const ko_rom_attrtuple_t<n> obj_name = {{&ko_type_attrtuple}, n, {__VA_ARGS__}, fields_array}
