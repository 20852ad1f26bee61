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

// The print and attr slots of named-tuple types, for the constant ones below.
void ko_obj_namedtuple_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind);
void ko_obj_namedtuple_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest);

// A named-tuple type in read-only memory, laid out as ko_obj_namedtuple_type_t with room for
// N fields. It has no locals dict (so no _asdict, _replace or _make) and its own make_new.
template <size_t N>
struct ko_rom_namedtuple_type_t {
    KO_OBJ_TYPE_HEADER;
    ko_type_slot_t slots[KO_NAMEDTUPLE_SLOTS];
    size_t n_fields;
    qstr fields[N];
};

// Defines a constant named-tuple type:
//   KO_DEFINE_CONST_NAMEDTUPLE_TYPE(point_type, KO_QSTR_point, point_make_new, 2, KO_QSTR_x, KO_QSTR_y);
// The slot index bytes follow the slot order written here: make_new, print, unary_op,
// binary_op, attr, subscr, iter, parent.
#define KO_DEFINE_CONST_NAMEDTUPLE_TYPE(obj_name, name_qstr, make_new_fun, n, ...)                             \
    const ko_rom_namedtuple_type_t<n> obj_name = {                                                             \
        {&ko_type_type}, KO_TYPE_FLAG_EQ_ANY_TYPE, (uint16_t)(name_qstr), 1, 2, 0, 3, 4, 5, 6, 7, 0, 0, 8, 0, \
        {{.make_new = (make_new_fun)},                                                                         \
         {.print = ko_obj_namedtuple_print},                                                                   \
         {.unary_op = ko_obj_tuple_unary_op},                                                                  \
         {.binary_op = ko_obj_tuple_binary_op},                                                                \
         {.attr = ko_obj_namedtuple_attr},                                                                     \
         {.subscr = ko_obj_tuple_subscr},                                                                      \
         {.getiter = ko_obj_tuple_getiter},                                                                    \
         {.parent = &ko_type_tuple},                                                                           \
         {.ptr = nullptr}},                                                                                    \
        n,                                                                                                     \
        {__VA_ARGS__}}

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
