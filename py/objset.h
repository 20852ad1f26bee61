// Sets and frozensets: {base, set} over the key-only hash table of py/map.h. A frozenset is
// never changed after its constructor returns; only `set` methods modify.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct ko_obj_set_t {
    ko_obj_base_t base;  // ko_type_set or ko_type_frozenset
    ko_set_t set;
};

// True for set and frozenset objects (not for user subclasses).
static inline bool ko_obj_is_set_or_frozenset(ko_const_obj_t o) {
    return ko_obj_is_type(o, &ko_type_set) || ko_obj_is_type(o, &ko_type_frozenset);
}

// A new empty set or frozenset with a table of n slots.
ko_obj_t ko_obj_new_set_of_type(const ko_obj_type_t *type, size_t n);
// Applies op (OR adds, AND keeps, SUBTRACT removes, XOR toggles) to `set` with the elements
// of any iterable, in place, and returns `set`. Used by the set types and dictionary views.
ko_obj_t ko_obj_set_inplace_op(ko_obj_t set, ko_binary_op_t op, ko_obj_t iterable);
// The binary_op slot of set and frozenset.
ko_obj_t ko_obj_set_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs);
