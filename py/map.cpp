// Hash maps and sets (see py/map.h for the table invariants).
//
// Hash tables are probed linearly from hash mod alloc, wrapping around. A probe ends at an
// empty slot (key NULL); deleted slots (key SENTINEL) are passed over and remembered so an
// insertion can reuse the first one. Removing a key leaves an empty slot when the next slot
// is empty (nothing can be probing past it) and a deleted marker otherwise.
//
// Small tables (below LARGE_TABLE slots) start probing at hash mod alloc and grow only when
// an insertion finds neither an empty nor a deleted slot anywhere: they are what instances
// and keyword arguments use, and a full scan of them is short. Larger tables start at a
// scrambled hash and are kept at most three quarters full: keys with consecutive hashes
// (ints) would otherwise fill one solid run, and a search for an absent key would walk all
// of it.
#include "py/map.h"

#include <cstring>

#include "py/objstr.h"
#include "py/runtime.h"

#define LARGE_TABLE (16)

uint32_t ko_map_key_insertions;

// Counts keys as they join a map (see py/map.h).
static inline void note_new_key(ko_obj_t key) {
    (void)key;
    ++ko_map_key_insertions;
}

// The first slot probed for a hash.
static inline size_t home_slot(size_t hash, size_t alloc) {
    if (alloc < LARGE_TABLE) {
        return hash % alloc;
    }
    // Fibonacci scrambling, then the high half of a 32x32 product maps it onto the table.
    uint32_t mixed = (uint32_t)hash * 0x9e3779b1u;
    return (size_t)(((uint64_t)mixed * alloc) >> 32);
}

// True if adding one more key should grow a table of `alloc` slots holding `used` first.
static inline bool too_full_to_add(size_t used, size_t alloc) {
    return alloc >= LARGE_TABLE && (used + 1) * 4 > alloc * 3;
}

// Table sizes: roughly 1.3x steps, primes where it matters, so that probing spreads well.
static const uint16_t hash_allocation_sizes[] = {
    0,   2,   4,   6,   8,   10,  12,  17,   23,   29,   37,   47,   59,    73,    97,    127,   167,
    223, 293, 389, 521, 691, 919, 1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};

size_t ko_map_table_size_for(size_t n) {
    for (size_t i = 0; i < KO_ARRAY_SIZE(hash_allocation_sizes); i++) {
        if (hash_allocation_sizes[i] >= n) {
            return hash_allocation_sizes[i];
        }
    }
    // Beyond the table: grow by half again, kept odd.
    return (n + n / 2) | 1;
}

// The string hash of the qstr pool has only 256 values, so a table holding more strings
// than that would put them all in a few long runs and every lookup would walk one of them.
// Tables that hold other keys than interned strings therefore place strings (str and bytes,
// interned or not, and instances of their subclasses) by a wide hash of their bytes: all of
// them up to 64, else the first and last 32 and the length, so the cost stays bounded. Equal
// strings get equal wide hashes whatever their representation.
static size_t wide_hash_of_bytes(const uint8_t *data, size_t len) {
    uint32_t h = 2166136261u ^ (uint32_t)len;
    const uint8_t *top = data + len;
    const uint8_t *cut = len > 64 ? data + 32 : top;
    for (const uint8_t *p = data; p < cut; ++p) {
        h = (h ^ *p) * 16777619u;
    }
    for (const uint8_t *p = len > 64 ? top - 32 : top; p < top; ++p) {
        h = (h ^ *p) * 16777619u;
    }
    h ^= h >> 15;
    return h;
}

// The str or bytes value that stands for `key` (itself, or the native part of an instance
// of a subclass), or NULL for any other key.
static ko_obj_t string_key(ko_obj_t key) {
    if (KO_OBJ_IS_QSTR(key)) {
        return key;
    }
    if (!KO_OBJ_IS_OBJ(key)) {
        return KO_OBJ_NULL;
    }
    const ko_obj_type_t *type = ko_obj_get_type(key);
    if (type == &ko_type_str || type == &ko_type_bytes) {
        return key;
    }
    if ((type->flags & KO_TYPE_FLAG_INSTANCE_TYPE) != 0) {
        ko_obj_t native = ko_obj_cast_to_native_base(key, &ko_type_str);
        if (native == KO_OBJ_NULL) {
            native = ko_obj_cast_to_native_base(key, &ko_type_bytes);
        }
        if (native != KO_OBJ_NULL && native != key) {
            if (KO_OBJ_IS_QSTR(native)) {
                return native;
            }
            const ko_obj_type_t *nt = KO_OBJ_IS_OBJ(native) ? ko_obj_get_type(native) : nullptr;
            if (nt == &ko_type_str || nt == &ko_type_bytes) {
                return native;
            }
        }
    }
    return KO_OBJ_NULL;
}

// The hash that places a key: the value itself for a small int, the wide hash for strings
// when `wide`, otherwise the stored byte for an interned string and the HASH unary operation
// (which raises for unhashable keys) for anything else.
// Wide hashes of recently hashed interned strings, by qstr number: sets and mixed maps hash
// the same few names again and again. An entry holds for the interning generation it was
// made in (numbers are given anew when the pools are reset).
#define WIDE_QSTR_CACHE_SIZE (64)
struct wide_qstr_hash_t {
    uint32_t generation;
    qstr q;
    size_t hash;
};
static wide_qstr_hash_t wide_qstr_cache[WIDE_QSTR_CACHE_SIZE];

static inline size_t wide_hash_of_qstr(qstr q) {
    wide_qstr_hash_t *e = &wide_qstr_cache[q & (WIDE_QSTR_CACHE_SIZE - 1)];
    if (e->q == q && e->generation == qstr_generation) {
        return e->hash;
    }
    size_t len;
    const uint8_t *data = qstr_data(q, &len);
    e->generation = qstr_generation;
    e->q = q;
    e->hash = wide_hash_of_bytes(data, len);
    return e->hash;
}

static inline size_t key_hash(ko_obj_t key, bool wide) {
    if (KO_OBJ_IS_QSTR(key)) {
        return wide ? wide_hash_of_qstr(KO_OBJ_QSTR_VALUE(key)) : qstr_hash(KO_OBJ_QSTR_VALUE(key));
    }
    if (KO_OBJ_IS_SMALL_INT(key)) {
        return (size_t)KO_OBJ_SMALL_INT_VALUE(key);
    }
    if (wide) {
        ko_obj_t str = string_key(key);
        if (str != KO_OBJ_NULL) {
            size_t len;
            const char *data = ko_obj_str_get_data_no_check(str, &len);
            return wide_hash_of_bytes((const uint8_t *)data, len);
        }
    }
    return (size_t)KO_OBJ_SMALL_INT_VALUE(ko_unary_op(KO_UNARY_OP_HASH, key));
}

// ---------------------------------------------------------------------------
// Maps

void ko_map_init(ko_map_t *map, size_t n) {
    if (n == 0) {
        map->alloc = 0;
        map->table = nullptr;
    } else {
        map->alloc = n;
        map->table = m_new0(ko_map_elem_t, n);
    }
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void ko_map_init_fixed_table(ko_map_t *map, size_t n, const ko_obj_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = (ko_map_elem_t *)(void *)table;
}

ko_map_t *ko_map_new(size_t n) {
    ko_map_t *map = m_new(ko_map_t, 1);
    ko_map_init(map, n);
    return map;
}

void ko_map_deinit(ko_map_t *map) {
    if (!map->is_fixed) {
        m_del(ko_map_elem_t, map->table, map->alloc);
    }
    map->used = 0;
    map->alloc = 0;
}

void ko_map_free(ko_map_t *map) {
    ko_map_deinit(map);
    m_del_obj(ko_map_t, map);
}

void ko_map_clear(ko_map_t *map) {
    if (!map->is_fixed) {
        m_del(ko_map_elem_t, map->table, map->alloc);
    }
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->table = nullptr;
}

// Grows the table and places every key anew. `to_wide` switches the map to wide string hashes
// (see key_hash), only once the new table has been allocated, so that a MemoryError leaves
// the map as it was.
static void map_rehash(ko_map_t *map, bool to_wide = false) {
    size_t old_alloc = map->alloc;
    size_t new_alloc = ko_map_table_size_for(old_alloc + 1);
    ko_map_elem_t *old_table = map->table;
    ko_map_elem_t *new_table = m_new0(ko_map_elem_t, new_alloc);
    // The flag is set again when only interned keys remain.
    bool all_qstrs = !to_wide;
    for (size_t i = 0; i < old_alloc && all_qstrs; i++) {
        ko_obj_t key = old_table[i].key;
        all_qstrs = key == KO_OBJ_NULL || key == KO_OBJ_SENTINEL || KO_OBJ_IS_QSTR(key);
    }
    map->all_keys_are_qstrs = all_qstrs;
    // Reinserting keys that were hashed before cannot raise, so the map is never left half
    // rebuilt.
    map->alloc = new_alloc;
    map->used = 0;
    map->table = new_table;
    // The keys are distinct and the new table has room for all of them: each goes into the
    // first empty slot of its probe sequence, without comparing it with the keys it passes.
    bool wide = !map->all_keys_are_qstrs;
    for (size_t i = 0; i < old_alloc; i++) {
        ko_obj_t key = old_table[i].key;
        if (key != KO_OBJ_NULL && key != KO_OBJ_SENTINEL) {
            size_t pos = home_slot(key_hash(key, wide), new_alloc);
            while (new_table[pos].key != KO_OBJ_NULL) {
                pos = pos + 1 == new_alloc ? 0 : pos + 1;
            }
            new_table[pos] = old_table[i];
            map->used++;
        }
    }
    m_del(ko_map_elem_t, old_table, old_alloc);
}

static ko_map_elem_t *ordered_lookup(ko_map_t *map, ko_obj_t index, ko_map_lookup_kind_t lookup_kind,
                                     bool compare_only_ptrs) {
    ko_map_elem_t *elem = map->table;
    ko_map_elem_t *top = elem + map->used;
    for (; elem < top; elem++) {
        if (elem->key == index || (!compare_only_ptrs && ko_obj_equal(elem->key, index))) {
            if (lookup_kind == KO_MAP_LOOKUP_REMOVE_IF_FOUND) {
                // Close the gap so the remaining keys keep their order; hand the removed
                // value back in the vacated last slot.
                ko_obj_t value = elem->value;
                map->used--;
                memmove(elem, elem + 1, (size_t)(top - elem - 1) * sizeof(*elem));
                elem = &map->table[map->used];
                elem->key = KO_OBJ_NULL;
                elem->value = value;
            }
            return elem;
        }
    }
    if (lookup_kind != KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        map->table = m_renew(ko_map_elem_t, map->table, map->alloc, map->alloc + 4);
        memset(map->table + map->alloc, 0, 4 * sizeof(ko_map_elem_t));
        map->alloc += 4;
    }
    elem = &map->table[map->used++];
    elem->key = index;
    note_new_key(index);
    elem->value = KO_OBJ_NULL;
    if (!KO_OBJ_IS_QSTR(index)) {
        map->all_keys_are_qstrs = 0;
    }
    return elem;
}

ko_map_elem_t *ko_map_lookup(ko_map_t *map, ko_obj_t index, ko_map_lookup_kind_t lookup_kind) {
    // A fixed table is read-only memory: refuse to change it (callers check is_fixed first
    // and raise their own error; this keeps a mistake from writing to flash).
    if (map->is_fixed && lookup_kind != KO_MAP_LOOKUP) {
        return nullptr;
    }
    // The first key that is not an interned string switches the map to wide string hashes:
    // unless the key is already there (a heap str equal to an interned key), the table is
    // rebuilt with every key placed anew.
    if (lookup_kind == KO_MAP_LOOKUP_ADD_IF_NOT_FOUND && map->all_keys_are_qstrs && !map->is_ordered &&
        !KO_OBJ_IS_QSTR(index)) {
        if (map->alloc != 0) {
            ko_map_elem_t *elem = ko_map_lookup(map, index, KO_MAP_LOOKUP);
            if (elem != nullptr) {
                return elem;
            }
        }
        map_rehash(map, true);
    }
    // Keys compare by word when every key is interned. A heap str equal to an interned key
    // must still be found, so such a key falls back to full comparison, and so does an
    // instance of a user class (a str subclass, or any class whose __eq__ and __hash__ match
    // a string's); any other non-string key cannot be present at all.
    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs) {
        if (KO_OBJ_IS_QSTR(index)) {
            // the common case: an attribute, global or keyword name
        } else if (ko_obj_is_type(index, &ko_type_str)
                   || (KO_OBJ_IS_OBJ(index) && (ko_obj_get_type(index)->flags & KO_TYPE_FLAG_INSTANCE_TYPE) != 0)) {
            compare_only_ptrs = false;
        } else if (lookup_kind != KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
    }

    if (map->is_ordered) {
        return ordered_lookup(map, index, lookup_kind, compare_only_ptrs);
    }

    if (map->alloc == 0) {
        if (lookup_kind != KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        // A rehash may set the flag again (only interned keys were left), which changes how
        // this key is placed: start over.
        map_rehash(map);
        return ko_map_lookup(map, index, lookup_kind);
    }

    size_t hash = key_hash(index, !map->all_keys_are_qstrs);
    for (;;) {
        size_t alloc = map->alloc;
        size_t start_pos = home_slot(hash, alloc);
        size_t pos = start_pos;
        ko_map_elem_t *avail_slot = nullptr;
        for (;;) {
            ko_map_elem_t *slot = &map->table[pos];
            if (slot->key == KO_OBJ_NULL) {
                if (lookup_kind != KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                if (too_full_to_add(map->used, alloc)) {
                    map_rehash(map);
                    return ko_map_lookup(map, index, lookup_kind);  // place it in the grown table
                }
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
                map->used++;
                avail_slot->key = index;
                note_new_key(index);
                avail_slot->value = KO_OBJ_NULL;
                if (!KO_OBJ_IS_QSTR(index)) {
                    map->all_keys_are_qstrs = 0;
                }
                return avail_slot;
            } else if (slot->key == KO_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
            } else if (slot->key == index || (!compare_only_ptrs && ko_obj_equal(slot->key, index))) {
                if (lookup_kind == KO_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    map->used--;
                    size_t next = pos + 1 == alloc ? 0 : pos + 1;
                    slot->key = map->table[next].key == KO_OBJ_NULL ? KO_OBJ_NULL : KO_OBJ_SENTINEL;
                }
                return slot;
            }

            pos = pos + 1 == alloc ? 0 : pos + 1;
            if (pos == start_pos) {
                // Went all the way round: no empty slot.
                if (lookup_kind != KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                if (avail_slot != nullptr && !too_full_to_add(map->used, alloc)) {
                    map->used++;
                    avail_slot->key = index;
                    note_new_key(index);
                    avail_slot->value = KO_OBJ_NULL;
                    if (!KO_OBJ_IS_QSTR(index)) {
                        map->all_keys_are_qstrs = 0;
                    }
                    return avail_slot;
                }
                map_rehash(map);
                return ko_map_lookup(map, index, lookup_kind);  // search the grown table
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Sets

void ko_set_init(ko_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n == 0 ? nullptr : m_new0(ko_obj_t, n);
}

static void set_rehash(ko_set_t *set) {
    size_t old_alloc = set->alloc;
    ko_obj_t *old_table = set->table;
    // Sets grow by at least half again (a set built by adds would otherwise be rehashed
    // every second element while it is small), and start with the four slots that take
    // the same heap block as two.
    size_t new_alloc = ko_map_table_size_for(old_alloc == 0 ? 4 : old_alloc + 1 + old_alloc / 2);
    ko_obj_t *new_table = m_new0(ko_obj_t, new_alloc);
    set->alloc = new_alloc;
    set->used = 0;
    set->table = new_table;
    // The elements are distinct and all fit: each goes into the first empty slot of its probe
    // sequence without being compared with the others.
    for (size_t i = 0; i < old_alloc; i++) {
        ko_obj_t elem = old_table[i];
        if (elem != KO_OBJ_NULL && elem != KO_OBJ_SENTINEL) {
            size_t pos = home_slot(key_hash(elem, true), new_alloc);
            while (new_table[pos] != KO_OBJ_NULL) {
                pos = pos + 1 == new_alloc ? 0 : pos + 1;
            }
            new_table[pos] = elem;
            set->used++;
        }
    }
    m_del(ko_obj_t, old_table, old_alloc);
}

ko_obj_t ko_set_lookup(ko_set_t *set, ko_obj_t index, ko_map_lookup_kind_t lookup_kind) {
    // Bit 0 of the kind adds a missing key, bit 1 removes a present one; both toggle.
    const bool add = (lookup_kind & KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool remove = (lookup_kind & KO_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0) {
        if (!add) {
            return KO_OBJ_NULL;
        }
        set_rehash(set);
    }
    size_t hash = key_hash(index, true);
    for (;;) {
        size_t alloc = set->alloc;
        size_t start_pos = home_slot(hash, alloc);
        size_t pos = start_pos;
        ko_obj_t *avail_slot = nullptr;
        for (;;) {
            ko_obj_t elem = set->table[pos];
            if (elem == KO_OBJ_NULL) {
                if (!add) {
                    return KO_OBJ_NULL;
                }
                if (too_full_to_add(set->used, alloc)) {
                    set_rehash(set);
                    break;  // probe the grown table
                }
                if (avail_slot == nullptr) {
                    avail_slot = &set->table[pos];
                }
                set->used++;
                *avail_slot = index;
                return index;
            } else if (elem == KO_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = &set->table[pos];
                }
            } else if (elem == index || ko_obj_equal(elem, index)) {  // the same object (a NaN too) is found
                if (remove) {
                    set->used--;
                    size_t next = pos + 1 == alloc ? 0 : pos + 1;
                    set->table[pos] = set->table[next] == KO_OBJ_NULL ? KO_OBJ_NULL : KO_OBJ_SENTINEL;
                }
                return elem;
            }

            pos = pos + 1 == alloc ? 0 : pos + 1;
            if (pos == start_pos) {
                if (!add) {
                    return KO_OBJ_NULL;
                }
                if (avail_slot != nullptr && !too_full_to_add(set->used, alloc)) {
                    set->used++;
                    *avail_slot = index;
                    return index;
                }
                set_rehash(set);
                break;
            }
        }
    }
}

ko_obj_t ko_set_remove_first(ko_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        if (ko_set_slot_is_filled(set, pos)) {
            ko_obj_t elem = set->table[pos];
            set->used--;
            size_t next = pos + 1 == set->alloc ? 0 : pos + 1;
            set->table[pos] = set->table[next] == KO_OBJ_NULL ? KO_OBJ_NULL : KO_OBJ_SENTINEL;
            return elem;
        }
    }
    return KO_OBJ_NULL;
}

void ko_set_clear(ko_set_t *set) {
    m_del(ko_obj_t, set->table, set->alloc);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
