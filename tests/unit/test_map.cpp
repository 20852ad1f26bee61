// Hash maps, ordered maps, fixed maps and sets.
#include <gtest/gtest.h>

#include <vector>

#include "heap_fixture.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objstr.h"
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
    // Interned keys: each growth happens only when the table is completely full.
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
    EXPECT_EQ(allocs, (std::vector<size_t>{2, 4, 6, 8, 10, 12, 17}));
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
    ko_map_init(&map, 17);
    // Find interned keys that collide in a 17-slot table so they sit next to each other.
    std::vector<qstr> same;
    for (qstr q = KO_QSTR___dir__; q < KO_QSTRnumber_of && same.size() < 3; q++) {
        if (qstr_hash(q) % 17 == qstr_hash(KO_QSTR_append) % 17) {
            same.push_back(q);
        }
    }
    ASSERT_EQ(same.size(), 3u);
    for (size_t i = 0; i < same.size(); i++) {
        put(&map, qs(same[i]), si((ko_int_t)i));
    }
    size_t home = qstr_hash(same[0]) % 17;
    // Removing the first of the run: the next slot is live, so a deleted marker is left.
    ko_map_elem_t *removed = ko_map_lookup(&map, qs(same[0]), KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->value, si(0));
    EXPECT_EQ(map.table[home].key, KO_OBJ_SENTINEL);
    EXPECT_EQ(get(&map, qs(same[1])), si(1));
    EXPECT_EQ(get(&map, qs(same[2])), si(2));
    // Removing the last of the run: the next slot is empty, so the slot becomes empty.
    size_t last = (home + 2) % 17;
    ASSERT_EQ(map.table[last].key, qs(same[2]));
    ko_map_lookup(&map, qs(same[2]), KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(map.table[last].key, KO_OBJ_NULL);
    // Reinsertion reuses the deleted slot instead of growing.
    put(&map, qs(same[0]), si(9));
    EXPECT_EQ(map.table[home].key, qs(same[0]));
    EXPECT_EQ(map.alloc, 17u);
    EXPECT_EQ(map.used, 2u);
    ko_map_deinit(&map);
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

}  // namespace
