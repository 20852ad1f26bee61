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

// True when two different keys are unequal by their words alone: interned strings and small
// ints equal only themselves (equal texts are interned once), so a probe passes such a key
// without a call (and without Python code that could change the table).
static inline bool differ_by_identity(ko_obj_t a, ko_obj_t b) {
    return (KO_OBJ_IS_QSTR(a) || KO_OBJ_IS_SMALL_INT(a)) && (KO_OBJ_IS_QSTR(b) || KO_OBJ_IS_SMALL_INT(b));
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
        m_free(map->table);
    }
    map->used = 0;
    map->alloc = 0;
}

void ko_map_free(ko_map_t *map) {
    ko_map_deinit(map);
    m_free(map);
}

void ko_map_clear(ko_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->table = nullptr;
}

// The first empty slot of the probe sequence of `hash` in a table that holds no deleted
// markers and has room: where a rehash puts a key it knows to be distinct from the others,
// without comparing (a comparison could run Python code).
static size_t first_empty_slot(size_t hash, size_t alloc, bool (*is_empty)(const void *table, size_t pos),
                               const void *table) {
    size_t pos = home_slot(hash, alloc);
    while (!is_empty(table, pos)) {
        pos = pos + 1 == alloc ? 0 : pos + 1;
    }
    return pos;
}

static bool map_slot_empty(const void *table, size_t pos) {
    return ((const ko_map_elem_t *)table)[pos].key == KO_OBJ_NULL;
}

// Grows the table and places every key anew. `to_wide` switches the map to wide string hashes
// (see key_hash). The new table is filled on the side and installed only when it is complete,
// so a MemoryError leaves the map as it was. Hashing a key may run Python code (__hash__)
// that changes this very map; the rehash then gives up, leaving the map as that code left it,
// and the caller, which looks again, rehashes it afresh if it still needs to.
static void map_rehash(ko_map_t *map, bool to_wide = false) {
    size_t old_alloc = map->alloc;
    size_t old_used = map->used;
    ko_map_elem_t *old_table = map->table;
    size_t new_alloc = ko_map_table_size_for(old_alloc + 1);
    ko_map_elem_t *new_table = m_new0(ko_map_elem_t, new_alloc);
    // The flag is set again when only interned keys remain.
    bool all_qstrs = !to_wide;
    for (size_t i = 0; i < old_alloc && all_qstrs; i++) {
        ko_obj_t key = old_table[i].key;
        all_qstrs = key == KO_OBJ_NULL || key == KO_OBJ_SENTINEL || KO_OBJ_IS_QSTR(key);
    }
    for (size_t i = 0; i < old_alloc; i++) {
        ko_obj_t key = old_table[i].key;
        if (key == KO_OBJ_NULL || key == KO_OBJ_SENTINEL) {
            continue;
        }
        size_t hash = key_hash(key, !all_qstrs);
        if (map->table != old_table || map->alloc != old_alloc || map->used != old_used) {
            m_free(new_table);
            return;
        }
        ko_map_elem_t *slot = &new_table[first_empty_slot(hash, new_alloc, map_slot_empty, new_table)];
        *slot = old_table[i];
    }
    map->all_keys_are_qstrs = all_qstrs;
    map->alloc = new_alloc;
    map->table = new_table;
    m_free(old_table);
}

// True when Python code run by a comparison has changed the table being probed, or the key of
// the slot just compared: the probe must start again on the table as it is now, as the slot
// pointers it holds may point into a freed table.
static inline bool map_changed(const ko_map_t *map, const ko_map_elem_t *table, size_t alloc,
                               const ko_map_elem_t *slot, ko_obj_t key) {
    return map->table != table || map->alloc != alloc || slot->key != key;
}

// Puts `index` into the free slot `slot` (of a hash table, or the next of an ordered map).
static ko_map_elem_t *map_fill_slot(ko_map_t *map, ko_map_elem_t *slot, ko_obj_t index) {
    map->used++;
    slot->key = index;
    note_new_key(index);
    slot->value = KO_OBJ_NULL;
    if (!KO_OBJ_IS_QSTR(index)) {
        map->all_keys_are_qstrs = 0;
    }
    return slot;
}

// Ordered maps: the live keys are table[0, used) in insertion order.
static ko_map_elem_t *ordered_lookup(ko_map_t *map, ko_obj_t index, ko_map_lookup_kind_t lookup_kind,
                                     bool compare_only_ptrs) {
    size_t i = 0;
    while (i < map->used) {
        ko_map_elem_t *table = map->table;
        ko_map_elem_t *elem = &table[i];
        ko_obj_t key = elem->key;
        bool found = key == index;
        if (!found && !compare_only_ptrs && !differ_by_identity(key, index)) {
            found = ko_obj_equal(key, index);
            if (map_changed(map, table, map->alloc, elem, key) || i >= map->used) {
                i = 0;  // Python code changed the map: search it again from the start
                continue;
            }
        }
        if (found) {
            if (lookup_kind == KO_MAP_LOOKUP_REMOVE_IF_FOUND) {
                // Close the gap so the remaining keys keep their order; hand the removed
                // value back in the vacated last slot.
                ko_obj_t value = elem->value;
                map->used--;
                memmove(elem, elem + 1, (map->used - i) * sizeof(*elem));
                elem = &table[map->used];
                elem->key = KO_OBJ_NULL;
                elem->value = value;
            }
            return elem;
        }
        i++;
    }
    if (lookup_kind != KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        // Grown first, counted after: a MemoryError leaves the map as it was.
        map->table = m_renew(ko_map_elem_t, map->table, map->alloc + 4);
        memset(map->table + map->alloc, 0, 4 * sizeof(ko_map_elem_t));
        map->alloc += 4;
    }
    return map_fill_slot(map, &map->table[map->used], index);
}

// True if a hash-table slot holds no live key (empty or deleted).
static inline bool slot_is_free(ko_obj_t key) {
    return key == KO_OBJ_NULL || key == KO_OBJ_SENTINEL;
}

ko_map_elem_t *ko_map_lookup(ko_map_t *map, ko_obj_t index, ko_map_lookup_kind_t lookup_kind) {
    // A fixed table is read-only memory: refuse to change it (callers check is_fixed first
    // and raise their own error; this keeps a mistake from writing to flash).
    if (map->is_fixed && lookup_kind != KO_MAP_LOOKUP) {
        return nullptr;
    }
    // A name looked up in a small table of names (the attributes of an instance, keyword
    // arguments): comparing the words of its few slots costs less than hashing and the
    // division that finds the first slot, and a name that is not there (a method looked up
    // on an instance first) would walk most of a full small table anyway.
    if (lookup_kind == KO_MAP_LOOKUP && KO_OBJ_IS_QSTR(index) && map->all_keys_are_qstrs && !map->is_ordered &&
        map->alloc < LARGE_TABLE) {
        ko_map_elem_t *table = map->table;
        for (size_t i = 0, n = map->alloc; i < n; ++i) {
            if (table[i].key == index) {
                return &table[i];
            }
        }
        return nullptr;
    }
    // The hash, once computed, and whether it is the wide one: Python code run by __hash__ or
    // __eq__ may change the map's kind, and only then is the hash computed again.
    size_t hash = 0;
    int hash_wide = -1;
    for (;;) {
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
            continue;  // the rehash may have given up, or left the map all-interned after all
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
            continue;
        }

        bool wide = !map->all_keys_are_qstrs;
        if (hash_wide != (int)wide) {
            hash = key_hash(index, wide);
            hash_wide = wide;
            continue;  // __hash__ may have changed the map: decide again
        }

        ko_map_elem_t *table = map->table;
        size_t alloc = map->alloc;
        size_t start_pos = home_slot(hash, alloc);
        size_t pos = start_pos;
        ko_map_elem_t *avail_slot = nullptr;
        for (;;) {
            ko_map_elem_t *slot = &table[pos];
            ko_obj_t key = slot->key;
            if (key == KO_OBJ_NULL) {
                if (lookup_kind != KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                if (too_full_to_add(map->used, alloc)) {
                    map_rehash(map);
                    break;  // place it in the grown table
                }
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
                if (!slot_is_free(avail_slot->key)) {
                    break;  // Python code run by a comparison filled it: probe again
                }
                return map_fill_slot(map, avail_slot, index);
            } else if (key == KO_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
            } else if (key == index || (!compare_only_ptrs && !differ_by_identity(key, index))) {
                bool found = key == index || ko_obj_equal(key, index);
                if (key != index && map_changed(map, table, alloc, slot, key)) {
                    break;
                }
                if (found) {
                    if (lookup_kind == KO_MAP_LOOKUP_REMOVE_IF_FOUND) {
                        map->used--;
                        size_t next = pos + 1 == alloc ? 0 : pos + 1;
                        slot->key = table[next].key == KO_OBJ_NULL ? KO_OBJ_NULL : KO_OBJ_SENTINEL;
                    }
                    return slot;
                }
            }

            pos = pos + 1 == alloc ? 0 : pos + 1;
            if (pos == start_pos) {
                // Went all the way round: no empty slot.
                if (lookup_kind != KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                if (avail_slot != nullptr && !too_full_to_add(map->used, alloc)) {
                    if (!slot_is_free(avail_slot->key)) {
                        break;  // Python code run by a comparison filled it: probe again
                    }
                    return map_fill_slot(map, avail_slot, index);
                }
                map_rehash(map);
                break;  // search the grown table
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

static bool set_slot_empty(const void *table, size_t pos) {
    return ((const ko_obj_t *)table)[pos] == KO_OBJ_NULL;
}

// As map_rehash: the new table is filled on the side and installed when complete, so a
// MemoryError leaves the set as it was, and the rehash gives up if hashing an element ran
// Python code that changed this set.
static void set_rehash(ko_set_t *set) {
    size_t old_alloc = set->alloc;
    size_t old_used = set->used;
    ko_obj_t *old_table = set->table;
    // Sets grow by at least half again (a set built by adds would otherwise be rehashed
    // every second element while it is small), and start with the four slots that take
    // the same heap block as two. A small table (which fills completely before it grows)
    // triples: the sets of a few to a dozen elements that programs build and drop by the
    // thousand are then rehashed once.
    size_t new_alloc = ko_map_table_size_for(old_alloc == 0         ? 4
                                             : old_alloc < LARGE_TABLE ? 3 * old_alloc
                                                                       : old_alloc + 1 + old_alloc / 2);
    ko_obj_t *new_table = m_new0(ko_obj_t, new_alloc);
    for (size_t i = 0; i < old_alloc; i++) {
        ko_obj_t elem = old_table[i];
        if (slot_is_free(elem)) {
            continue;
        }
        size_t hash = key_hash(elem, true);
        if (set->table != old_table || set->alloc != old_alloc || set->used != old_used) {
            m_free(new_table);
            return;
        }
        new_table[first_empty_slot(hash, new_alloc, set_slot_empty, new_table)] = elem;
    }
    set->alloc = new_alloc;
    set->table = new_table;
    m_free(old_table);
}

ko_obj_t ko_set_lookup(ko_set_t *set, ko_obj_t index, ko_map_lookup_kind_t lookup_kind) {
    // Bit 0 of the kind adds a missing key, bit 1 removes a present one; both toggle.
    const bool add = (lookup_kind & KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool remove = (lookup_kind & KO_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0 && !add) {
        return KO_OBJ_NULL;
    }
    // Hashing and comparing may run Python code that changes the set; the table is then
    // probed again as it is now (as for maps).
    size_t hash = key_hash(index, true);
    for (;;) {
        if (set->alloc == 0) {
            if (!add) {
                return KO_OBJ_NULL;
            }
            set_rehash(set);
            continue;
        }
        ko_obj_t *table = set->table;
        size_t alloc = set->alloc;
        size_t start_pos = home_slot(hash, alloc);
        size_t pos = start_pos;
        ko_obj_t *avail_slot = nullptr;
        for (;;) {
            ko_obj_t elem = table[pos];
            if (elem == KO_OBJ_NULL) {
                if (!add) {
                    return KO_OBJ_NULL;
                }
                if (too_full_to_add(set->used, alloc)) {
                    set_rehash(set);
                    break;  // probe the grown table
                }
                if (avail_slot == nullptr) {
                    avail_slot = &table[pos];
                }
                if (!slot_is_free(*avail_slot)) {
                    break;  // Python code run by a comparison filled it: probe again
                }
                set->used++;
                *avail_slot = index;
                return index;
            } else if (elem == KO_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = &table[pos];
                }
            } else if (elem == index || !differ_by_identity(elem, index)) {
                // The same object (a NaN too) is found without comparing.
                bool found = elem == index || ko_obj_equal(elem, index);
                if (elem != index && (set->table != table || set->alloc != alloc || table[pos] != elem)) {
                    break;
                }
                if (found) {
                    if (remove) {
                        set->used--;
                        size_t next = pos + 1 == alloc ? 0 : pos + 1;
                        table[pos] = table[next] == KO_OBJ_NULL ? KO_OBJ_NULL : KO_OBJ_SENTINEL;
                    }
                    return elem;
                }
            }

            pos = pos + 1 == alloc ? 0 : pos + 1;
            if (pos == start_pos) {
                if (!add) {
                    return KO_OBJ_NULL;
                }
                if (avail_slot != nullptr && !too_full_to_add(set->used, alloc)) {
                    if (!slot_is_free(*avail_slot)) {
                        break;
                    }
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
    m_free(set->table);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
