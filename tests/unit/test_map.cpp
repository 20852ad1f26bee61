// Hash maps, ordered maps, fixed maps and sets.
#include <gtest/gtest.h>

#include <vector>

#include "exception_text.h"
#include "heap_fixture.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/gc.h"
#include "py/runtime.h"

namespace {

class MapTest : public HeapFixture {};

ko_obj_t qs(qstr q) { return KO_OBJ_NEW_QSTR(q); }
ko_obj_t si(ko_int_t v) { return KO_OBJ_NEW_SMALL_INT(v); }

// Inserts key -> value and checks the slot comes back empty the first time.
void put(ko_map_t *map, ko_obj_t key, ko_obj_t value) {
    ko_map_elem_t *e = ko_map_lookup(map, key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    ASSERT_NE(e, nullptr);
    e->value = value;
}

ko_obj_t get(ko_map_t *map, ko_obj_t key) {
    ko_map_elem_t *e = ko_map_lookup(map, key, KO_MAP_LOOKUP);
    return e == nullptr ? KO_OBJ_NULL : e->value;
}

TEST(MapSizes, TableOfSizes) {
    const size_t cases[][2] = {{0, 0},     {1, 2},     {2, 2},       {3, 4},      {7, 8},
                               {11, 12},   {13, 17},   {24, 29},     {54907, 54907}, {54908, 82363}};
    for (auto &c : cases) {
        EXPECT_EQ(ko_map_table_size_for(c[0]), c[1]) << c[0];
    }
}

TEST_F(MapTest, GrowsThroughTheSizeTableAsTablesFill) {
    ko_map_t map;
    ko_map_init(&map, 0);
    EXPECT_EQ(map.alloc, 0u);
    EXPECT_EQ(ko_map_lookup(&map, qs(KO_QSTR_append), KO_MAP_LOOKUP), nullptr);
    // Interned keys: a table below 16 slots grows only when it is completely full; from 16
    // slots on, before it would be more than three quarters full (so the 13th key, too many
    // for 17 slots, makes 23).
    const qstr keys[] = {KO_QSTR_append, KO_QSTR_args,  KO_QSTR_bool,  KO_QSTR_bytes, KO_QSTR_chr,
                         KO_QSTR_clear,  KO_QSTR_close, KO_QSTR_const, KO_QSTR_copy,  KO_QSTR_count,
                         KO_QSTR_dict,   KO_QSTR_dir,   KO_QSTR_end,   KO_QSTR_eval};
    std::vector<size_t> allocs;
    for (size_t i = 0; i < KO_ARRAY_SIZE(keys); i++) {
        put(&map, qs(keys[i]), si((ko_int_t)i));
        if (allocs.empty() || allocs.back() != map.alloc) {
            allocs.push_back(map.alloc);
        }
    }
    EXPECT_EQ(allocs, (std::vector<size_t>{2, 4, 6, 8, 10, 12, 23}));
    EXPECT_EQ(map.used, KO_ARRAY_SIZE(keys));
    EXPECT_TRUE(map.all_keys_are_qstrs);
    for (size_t i = 0; i < KO_ARRAY_SIZE(keys); i++) {
        EXPECT_EQ(get(&map, qs(keys[i])), si((ko_int_t)i));
    }
    ko_map_deinit(&map);
}

TEST_F(MapTest, NonStringKeyInAllInternedMapIsNotHashed) {
    ko_map_t map;
    ko_map_init(&map, 4);
    put(&map, qs(KO_QSTR_len), si(1));
    // An int cannot be among interned-string keys: answered without hashing or comparing.
    EXPECT_EQ(ko_map_lookup(&map, si(5), KO_MAP_LOOKUP), nullptr);
    EXPECT_EQ(ko_map_lookup(&map, si(5), KO_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    EXPECT_EQ(map.used, 1u);
    ko_map_deinit(&map);
}

TEST_F(MapTest, RemoveLeavesEmptyOrDeletedSlotAndLookupsCrossMarkers) {
    ko_map_t map;
    const size_t n = 11;  // a small table: probes start at hash mod alloc
    ko_map_init(&map, n);
    // Find interned keys that collide in the table so they sit next to each other.
    std::vector<qstr> same;
    for (qstr q = KO_QSTR___dir__; q < KO_QSTRnumber_of && same.size() < 3; q++) {
        if (qstr_hash(q) % n == qstr_hash(KO_QSTR_append) % n) {
            same.push_back(q);
        }
    }
    ASSERT_EQ(same.size(), 3u);
    for (size_t i = 0; i < same.size(); i++) {
        put(&map, qs(same[i]), si((ko_int_t)i));
    }
    size_t home = qstr_hash(same[0]) % n;
    // Removing the first of the run: the next slot is live, so a deleted marker is left.
    ko_map_elem_t *removed = ko_map_lookup(&map, qs(same[0]), KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->value, si(0));
    EXPECT_EQ(map.table[home].key, KO_OBJ_SENTINEL);
    EXPECT_EQ(get(&map, qs(same[1])), si(1));
    EXPECT_EQ(get(&map, qs(same[2])), si(2));
    // Removing the last of the run: the next slot is empty, so the slot becomes empty.
    size_t last = (home + 2) % n;
    ASSERT_EQ(map.table[last].key, qs(same[2]));
    ko_map_lookup(&map, qs(same[2]), KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(map.table[last].key, KO_OBJ_NULL);
    // Reinsertion reuses the deleted slot instead of growing.
    put(&map, qs(same[0]), si(9));
    EXPECT_EQ(map.table[home].key, qs(same[0]));
    EXPECT_EQ(map.alloc, n);
    EXPECT_EQ(map.used, 2u);
    ko_map_deinit(&map);
}

// Consecutive ints hash to consecutive values; placed at hash mod alloc in a table that fills
// completely they would form one solid run that every search for an absent key walks. Large
// tables scramble the start and keep a quarter free, so runs stay short.
static size_t longest_run(const ko_obj_t *keys, size_t stride, size_t alloc) {
    size_t longest = 0, run = 0;
    for (size_t i = 0; i < 2 * alloc; i++) {  // twice round, for a run that wraps
        ko_obj_t k = keys[(i % alloc) * stride];
        run = (k == KO_OBJ_NULL) ? 0 : run + 1;
        longest = run > longest ? run : longest;
    }
    return longest;
}

TEST_F(MapTest, ConsecutiveIntKeysLeaveShortRuns) {
    ko_map_t map;
    ko_map_init(&map, 0);
    ko_set_t set;
    ko_set_init(&set, 0);
    for (ko_int_t i = 0; i < 5000; i++) {
        put(&map, si(i), si(i));
        ko_set_lookup(&set, si(i * 8), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        ASSERT_TRUE(map.alloc < 16 || map.used * 4 <= map.alloc * 3) << map.used << " in " << map.alloc;
        ASSERT_TRUE(set.alloc < 16 || set.used * 4 <= set.alloc * 3) << set.used << " in " << set.alloc;
    }
    EXPECT_LT(longest_run(&map.table[0].key, 2, map.alloc), 100u);
    EXPECT_LT(longest_run(set.table, 1, set.alloc), 100u);
    for (ko_int_t i = 0; i < 5000; i++) {
        ASSERT_EQ(get(&map, si(i)), si(i));
        ASSERT_EQ(ko_map_lookup(&map, si(i + 5000), KO_MAP_LOOKUP), nullptr);
        ASSERT_EQ(ko_set_lookup(&set, si(i * 8), KO_MAP_LOOKUP), si(i * 8));
        ASSERT_EQ(ko_set_lookup(&set, si(i * 8 + 1), KO_MAP_LOOKUP), KO_OBJ_NULL);
    }
    ko_map_deinit(&map);
    ko_set_clear(&set);
}

TEST_F(MapTest, AlternatingInsertAndDeleteDoesNotGrow) {
    ko_map_t map;
    ko_map_init(&map, 8);
    put(&map, qs(KO_QSTR_keys), si(0));
    const qstr keys[] = {KO_QSTR_items, KO_QSTR_values, KO_QSTR_get, KO_QSTR_pop, KO_QSTR_update};
    for (int round = 0; round < 50; round++) {
        qstr k = keys[round % KO_ARRAY_SIZE(keys)];
        put(&map, qs(k), si(round));
        ASSERT_NE(ko_map_lookup(&map, qs(k), KO_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    }
    EXPECT_EQ(map.alloc, 8u);
    EXPECT_EQ(map.used, 1u);
    EXPECT_EQ(get(&map, qs(KO_QSTR_keys)), si(0));
    ko_map_deinit(&map);
}

TEST_F(MapTest, OrderedMapKeepsInsertionOrderAcrossDeletion) {
    ko_map_t map;
    ko_map_init(&map, 0);
    map.is_ordered = 1;
    const qstr keys[] = {KO_QSTR_zip, KO_QSTR_abs, KO_QSTR_map, KO_QSTR_len, KO_QSTR_id, KO_QSTR_sum};
    for (size_t i = 0; i < KO_ARRAY_SIZE(keys); i++) {
        put(&map, qs(keys[i]), si((ko_int_t)i));
    }
    EXPECT_EQ(map.alloc, 8u);  // grows by 4 slots at a time
    ko_map_elem_t *e = ko_map_lookup(&map, qs(KO_QSTR_map), KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, si(2));  // the removed value, in the vacated last slot
    EXPECT_EQ(e->key, KO_OBJ_NULL);
    ko_map_lookup(&map, qs(KO_QSTR_zip), KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    put(&map, qs(KO_QSTR_map), si(7));
    const qstr expected[] = {KO_QSTR_abs, KO_QSTR_len, KO_QSTR_id, KO_QSTR_sum, KO_QSTR_map};
    ASSERT_EQ(map.used, KO_ARRAY_SIZE(expected));
    for (size_t i = 0; i < KO_ARRAY_SIZE(expected); i++) {
        EXPECT_EQ(map.table[i].key, qs(expected[i])) << i;
    }
    ko_map_deinit(&map);
}

TEST_F(MapTest, FixedMapIsOnlyLookedUp) {
    static const ko_rom_map_elem_t table[] = {
        {KO_ROM_QSTR(KO_QSTR_read), KO_ROM_INT(1)},
        {KO_ROM_QSTR(KO_QSTR_write), KO_ROM_INT(2)},
    };
    KO_DEFINE_CONST_MAP(fixed, table);
    ko_map_t *map = const_cast<ko_map_t *>(&fixed);
    EXPECT_TRUE(map->is_fixed && map->is_ordered && map->all_keys_are_qstrs);
    EXPECT_EQ(get(map, qs(KO_QSTR_write)), si(2));
    EXPECT_EQ(get(map, qs(KO_QSTR_close)), KO_OBJ_NULL);
    EXPECT_EQ(ko_map_lookup(map, qs(KO_QSTR_close), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND), nullptr);
    EXPECT_EQ(ko_map_lookup(map, qs(KO_QSTR_read), KO_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    EXPECT_EQ(map->used, 2u);
    ko_map_deinit(map);  // never frees a fixed table
    EXPECT_EQ(table[0].value, KO_ROM_INT(1));
}

// The cases below compare keys with full equality and hash through the runtime.

TEST_F(MapTest, IntKeysClearTheInternedFlagUntilRehash) {
    ko_map_t map;
    ko_map_init(&map, 0);
    put(&map, qs(KO_QSTR_len), si(1));
    put(&map, si(42), si(2));
    EXPECT_FALSE(map.all_keys_are_qstrs);
    EXPECT_EQ(get(&map, si(42)), si(2));
    EXPECT_EQ(get(&map, qs(KO_QSTR_len)), si(1));
    ko_map_lookup(&map, si(42), KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_FALSE(map.all_keys_are_qstrs);  // stays clear after the int key is gone ...
    // ... until the table is rebuilt from its remaining keys.
    for (qstr q : {KO_QSTR_abs, KO_QSTR_all, KO_QSTR_any, KO_QSTR_chr}) {
        put(&map, qs(q), si(0));
    }
    EXPECT_GT(map.alloc, 2u);
    EXPECT_TRUE(map.all_keys_are_qstrs);
    ko_map_deinit(&map);
}

TEST_F(MapTest, ManyIntKeysSurviveRehashAndDeletion) {
    ko_map_t map;
    ko_map_init(&map, 0);
    const int n = 3000;
    for (int i = 0; i < n; i++) {
        put(&map, si(i * 7 - 5000), si(i));
    }
    for (int i = 0; i < n; i += 2) {
        ASSERT_NE(ko_map_lookup(&map, si(i * 7 - 5000), KO_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    }
    EXPECT_EQ(map.used, (size_t)n / 2);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(get(&map, si(i * 7 - 5000)), i % 2 ? si(i) : KO_OBJ_NULL) << i;
    }
    ko_map_deinit(&map);
}

TEST_F(MapTest, HeapStringFindsInternedKey) {
    ko_map_t map;
    ko_map_init(&map, 0);
    put(&map, qs(KO_QSTR_append), si(3));
    // A heap str with the same text is found by full comparison.
    static const ko_obj_str_t heap_str = {{&ko_type_str}, 0, 6, (const uint8_t *)"append"};
    EXPECT_EQ(get(&map, KO_OBJ_FROM_PTR(&heap_str)), si(3));
    EXPECT_TRUE(map.all_keys_are_qstrs);
    ko_map_deinit(&map);
}

TEST_F(MapTest, SetAddRemoveToggleAndRemoveFirst) {
    ko_set_t set;
    ko_set_init(&set, 0);
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(ko_set_lookup(&set, si(i), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND), si(i));
    }
    EXPECT_EQ(set.used, 20u);
    // Adding a present element returns it and changes nothing.
    EXPECT_EQ(ko_set_lookup(&set, si(3), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND), si(3));
    EXPECT_EQ(set.used, 20u);
    // Toggling removes a present element and adds a missing one.
    EXPECT_EQ(ko_set_lookup(&set, si(3), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND), si(3));
    EXPECT_EQ(ko_set_lookup(&set, si(3), KO_MAP_LOOKUP), KO_OBJ_NULL);
    EXPECT_EQ(ko_set_lookup(&set, si(99), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND), si(99));
    EXPECT_EQ(set.used, 20u);
    EXPECT_EQ(ko_set_lookup(&set, si(50), KO_MAP_LOOKUP_REMOVE_IF_FOUND), KO_OBJ_NULL);
    size_t n = 0;
    while (ko_set_remove_first(&set) != KO_OBJ_NULL) {
        n++;
    }
    EXPECT_EQ(n, 20u);
    EXPECT_EQ(set.used, 0u);
    ko_set_clear(&set);
    EXPECT_EQ(ko_set_lookup(&set, si(1), KO_MAP_LOOKUP), KO_OBJ_NULL);
}

// A table that cannot grow raises MemoryError and stays as it was: same size, same count,
// every key still found, and the next insertion works. Every insertion of 40 is made to fail
// once, so each growth step of hash maps, ordered maps and sets is met.
TEST_F(MapTest, FailedGrowthKeepsEveryTable) {
    enum Kind { HASH_MAP, ORDERED_MAP, SET };
    for (Kind kind : {HASH_MAP, ORDERED_MAP, SET}) {
        ko_map_t map;
        ko_set_t set;
        ko_map_init(&map, 0);
        map.is_ordered = kind == ORDERED_MAP;
        ko_set_init(&set, 0);
        auto add = [&](int i) {
            if (kind == SET) {
                ko_set_lookup(&set, si(i), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            } else {
                ko_map_lookup(&map, si(i), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(-i);
            }
        };
        size_t failures = 0;
        for (int i = 0; i < 40; i++) {
            size_t alloc = kind == SET ? set.alloc : map.alloc;
            gc_fail_after(1);
            ko_obj_t exc = caught([&] { add(i); });
            gc_fail_after(0);
            if (exc != KO_OBJ_NULL) {
                failures++;
                EXPECT_EQ(type_of_exc(exc), &ko_type_MemoryError);
                EXPECT_EQ(kind == SET ? set.alloc : map.alloc, alloc) << "kind " << kind << " key " << i;
                EXPECT_EQ(kind == SET ? set.used : (size_t)map.used, (size_t)i) << "kind " << kind;
                add(i);
            }
            for (int k = 0; k <= i; k++) {
                if (kind == SET) {
                    ASSERT_EQ(ko_set_lookup(&set, si(k), KO_MAP_LOOKUP), si(k)) << "kind " << kind;
                } else {
                    ASSERT_EQ(get(&map, si(k)), si(-k)) << "kind " << kind;
                }
            }
        }
        EXPECT_GT(failures, 3u) << "kind " << kind;
        ko_map_deinit(&map);
        ko_set_clear(&set);
    }
}

}  // namespace
