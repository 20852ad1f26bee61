// Hash maps and sets.
//
// One map structure stores dictionaries, module globals, class and instance attributes,
// keyword arguments and the read-only method tables of built-in types and modules.
// - Hash maps use open addressing with linear probing. A slot whose key is KO_OBJ_NULL is
//   empty and ends a probe; a key of KO_OBJ_SENTINEL marks a deleted slot, which probes
//   pass over and insertions reuse. A small table grows only when an insertion finds
//   neither an empty nor a deleted slot; a large one (16 slots or more) also when it would
//   become more than three quarters full, and its probes start at a scrambled hash.
// - When every key is an interned string (all_keys_are_qstrs), keys compare by word.
// - Ordered maps are dense arrays in insertion order, searched linearly.
// - Fixed maps live in read-only memory and are only looked up.
#pragma once

#include "py/obj.h"

struct ko_map_elem_t {
    ko_obj_t key;
    ko_obj_t value;
};

struct ko_rom_map_elem_t {
    ko_rom_obj_t key;
    ko_rom_obj_t value;
};

struct ko_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;
    size_t is_ordered : 1;
    size_t used : (8 * sizeof(size_t) - 3);
    size_t alloc;
    ko_map_elem_t *table;
};

struct ko_set_t {
    size_t alloc;
    size_t used;
    ko_obj_t *table;
};

enum ko_map_lookup_kind_t {
    KO_MAP_LOOKUP = 0,
    KO_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    KO_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    KO_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,  // sets only: toggles membership
};

// The dictionary object.
struct ko_obj_dict_t {
    ko_obj_base_t base;
    ko_map_t map;
};

static inline bool ko_map_slot_is_filled(const ko_map_t *map, size_t pos) {
    return map->table[pos].key != KO_OBJ_NULL && map->table[pos].key != KO_OBJ_SENTINEL;
}
static inline bool ko_set_slot_is_filled(const ko_set_t *set, size_t pos) {
    return set->table[pos] != KO_OBJ_NULL && set->table[pos] != KO_OBJ_SENTINEL;
}

// A fixed, ordered, all-qstr map over a read-only table: the locals of every built-in type
// and module.
#define KO_DEFINE_CONST_MAP(map_name, table_name)                                              \
    const ko_map_t map_name = {1, 1, 1, KO_ARRAY_SIZE(table_name), KO_ARRAY_SIZE(table_name), \
                               (ko_map_elem_t *)(ko_rom_map_elem_t *)table_name}

#define KO_DEFINE_CONST_DICT_WITH_SIZE(dict_name, table_name, n)                                 \
    const ko_obj_dict_t dict_name = {{&ko_type_dict}, {1, 1, 1, n, n,                           \
                                                       (ko_map_elem_t *)(ko_rom_map_elem_t *)table_name}}
#define KO_DEFINE_CONST_DICT(dict_name, table_name) \
    KO_DEFINE_CONST_DICT_WITH_SIZE(dict_name, table_name, KO_ARRAY_SIZE(table_name))

// A table of n slots (none if n is 0), no entries, only all_keys_are_qstrs set. Allocates.
void ko_map_init(ko_map_t *map, size_t n);
// Wraps a read-only table of n entries: alloc = used = n, all three flags set.
void ko_map_init_fixed_table(ko_map_t *map, size_t n, const ko_obj_t *table);
ko_map_t *ko_map_new(size_t n);
// Frees the table unless fixed.
void ko_map_deinit(ko_map_t *map);
void ko_map_free(ko_map_t *map);
void ko_map_clear(ko_map_t *map);
// The element for `key` or NULL. ADD returns the new element with value NULL when the key
// was just added; REMOVE returns an element holding the removed value (read it before the
// next map operation). Adding may allocate (MemoryError); hashing may raise TypeError.
// A fixed map answers NULL to any kind other than a plain lookup.
ko_map_elem_t *ko_map_lookup(ko_map_t *map, ko_obj_t index, ko_map_lookup_kind_t lookup_kind);
// Counts the keys added to any map so far: a key found absent from a map stays absent while
// this count is unchanged (removals cannot make it present).
extern uint32_t ko_map_key_insertions;
// The size of a hash table for a need of n slots.
size_t ko_map_table_size_for(size_t n);

void ko_set_init(ko_set_t *set, size_t n);
// ADD returns the key object, REMOVE the removed key; NULL when the lookup fails.
ko_obj_t ko_set_lookup(ko_set_t *set, ko_obj_t index, ko_map_lookup_kind_t lookup_kind);
// Removes and returns the key in the lowest slot, or NULL when the set is empty.
ko_obj_t ko_set_remove_first(ko_set_t *set);
void ko_set_clear(ko_set_t *set);
