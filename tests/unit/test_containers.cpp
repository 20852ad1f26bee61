// Native behaviour of the container records that needs no interpreter: list capacity policy
// and the cleared-slot invariant, failed growth, the shared empty tuple, and the errors of
// slice normalisation and repetition.
#include <gtest/gtest.h>

#include "exception_text.h"
#include "heap_fixture.h"
#include "py/exception.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"

namespace {

// Casts without a type check, so the caller must pass a list. It exposes len, alloc and items,
// which the tests compare directly.
ko_obj_list_t *as_list(ko_obj_t o) {
    return (ko_obj_list_t *)KO_OBJ_TO_PTR(o);
}

// The slots past the length must be NULL so the collector keeps no dropped item alive.
void expect_tail_cleared(ko_obj_t list) {
    ko_obj_list_t *l = as_list(list);
    // A full list has no slots past its length, so nothing is compared for it.
    for (size_t i = l->len; i < l->alloc; ++i) {
        EXPECT_EQ(l->items[i], KO_OBJ_NULL) << "slot " << i << " of " << l->alloc;
    }
}

// Returns the text of an exception that has exactly one argument, which must be a string. With
// another count it gives a placeholder, so a comparison fails readably instead of reading a
// missing item.
std::string message_of(ko_obj_t exc) {
    ko_obj_exception_t *e = (ko_obj_exception_t *)KO_OBJ_TO_PTR(exc);
    if (e->args->len != 1) {
        return "<no message>";
    }
    size_t len;
    const char *data = ko_obj_str_get_data(e->args->items[0], &len);
    return std::string(data, len);
}

class Containers : public HeapFixture {};

}  // namespace

// A new empty list already has room for four. Capacity doubles when an append finds it full, so
// the fifth append gives 8 and the ninth gives 16.
TEST_F(Containers, AppendDoublesFromFour) {
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    EXPECT_EQ(as_list(list)->alloc, 4u);
    const size_t expected_alloc[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
    for (size_t i = 0; i < KO_ARRAY_SIZE(expected_alloc); ++i) {
        ko_obj_list_append(list, KO_OBJ_NEW_SMALL_INT(i));
        EXPECT_EQ(as_list(list)->alloc, expected_alloc[i]) << "after " << i + 1 << " appends";
    }
    EXPECT_EQ(as_list(list)->len, 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(as_list(list)->items[i], KO_OBJ_NEW_SMALL_INT(i));
    }
    expect_tail_cleared(list);
}

// After 32 appends the capacity went 4, 8, 16, 32 and the array is exactly full, so the pops start
// from a known state.
TEST_F(Containers, PopShrinksAndClearsSlots) {
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    for (int i = 0; i < 32; ++i) {
        ko_obj_list_append(list, KO_OBJ_NEW_SMALL_INT(i));
    }
    ASSERT_EQ(as_list(list)->alloc, 32u);
    // The array halves once it is more than twice the length, never below 4.
    while (as_list(list)->len > 0) {
        // Read before the pop, so len - 1 is both the index removed and the length afterwards.
        size_t len = as_list(list)->len;
        EXPECT_EQ(ko_obj_list_pop(list, len - 1), KO_OBJ_NEW_SMALL_INT(len - 1));
        size_t alloc = as_list(list)->alloc;
        // The bound has two slots of slack beyond twice the new length. At length 15 it is 32, so
        // an array still at 32 passes; at length 14 it is 30, so by then the array must have been
        // halved.
        EXPECT_TRUE(alloc == 4 || alloc <= 2 * (len - 1) + 2) << "len " << len - 1 << " alloc " << alloc;
        expect_tail_cleared(list);
    }
    EXPECT_EQ(as_list(list)->alloc, 4u);
    // caught returns the exception raised by the call, or KO_OBJ_NULL if there was none.
    ko_obj_t exc = caught([&] { ko_obj_list_pop(list, 0); });
    ASSERT_NE(exc, KO_OBJ_NULL);
    EXPECT_TRUE(ko_obj_exception_match(exc, &ko_type_IndexError));
    EXPECT_EQ(message_of(exc), "pop from empty list");
}

TEST_F(Containers, InsertPopMiddleAndClear) {
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    // Inserting at index 0 shifts everything up each time, and the fifth insert also has to grow
    // the array of four.
    for (int i = 0; i < 5; ++i) {
        ko_obj_list_insert(list, 0, KO_OBJ_NEW_SMALL_INT(i));  // 4 3 2 1 0
    }
    ko_obj_list_insert(list, 5, KO_OBJ_NEW_SMALL_INT(9));  // at the end
    ko_obj_list_insert(list, 2, KO_OBJ_NEW_SMALL_INT(7));  // 4 3 7 2 1 0 9
    const int expected[] = {4, 3, 7, 2, 1, 0, 9};
    ASSERT_EQ(as_list(list)->len, KO_ARRAY_SIZE(expected));
    for (size_t i = 0; i < KO_ARRAY_SIZE(expected); ++i) {
        EXPECT_EQ(as_list(list)->items[i], KO_OBJ_NEW_SMALL_INT(expected[i]));
    }
    EXPECT_EQ(ko_obj_list_pop(list, 2), KO_OBJ_NEW_SMALL_INT(7));
    // The items after the popped one move down, so 2 takes the place of 7 and one slot at the end
    // has to be cleared.
    EXPECT_EQ(as_list(list)->items[2], KO_OBJ_NEW_SMALL_INT(2));
    expect_tail_cleared(list);
    // Clearing also gives the space back: the capacity returns from 8 to the initial 4.
    ko_obj_list_clear(list);
    EXPECT_EQ(as_list(list)->len, 0u);
    EXPECT_EQ(as_list(list)->alloc, 4u);
    expect_tail_cleared(list);
}

TEST_F(Containers, ExtendByListAndBySelf) {
    ko_obj_t items[3] = {KO_OBJ_NEW_SMALL_INT(1), KO_OBJ_NEW_SMALL_INT(2), KO_OBJ_NEW_SMALL_INT(3)};
    ko_obj_t a = ko_obj_new_list(3, items);
    ko_obj_t b = ko_obj_new_list(3, items);
    ko_obj_list_extend(a, b);
    // Growth by a list is exact: old length + added length + 4.
    EXPECT_EQ(as_list(a)->len, 6u);
    // 3 + 3 + 4 = 10, where repeated doubling from 4 would have given 8.
    EXPECT_EQ(as_list(a)->alloc, 10u);
    // Here the source is the list being grown. 12 items do not fit in 10 slots, so the array may
    // move, and the items have to be copied from its current place using the old length of 6.
    ko_obj_list_extend(a, a);
    EXPECT_EQ(as_list(a)->len, 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(as_list(a)->items[i], items[i % 3]);
    }
    expect_tail_cleared(a);
}

// A failed growth raises MemoryError and leaves the list as it was.
TEST_F(Containers, FailedGrowthKeepsTheList) {
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    // Four items fill the initial capacity, so the next append has to allocate.
    for (int i = 0; i < 4; ++i) {
        ko_obj_list_append(list, KO_OBJ_NEW_SMALL_INT(i));
    }
    ko_obj_t *old_items = as_list(list)->items;
    gc_fail_after(1);
    ko_obj_t exc = caught([&] { ko_obj_list_append(list, KO_OBJ_NEW_SMALL_INT(4)); });
    gc_fail_after(0);
    ASSERT_NE(exc, KO_OBJ_NULL);
    EXPECT_TRUE(ko_obj_exception_match(exc, &ko_type_MemoryError));
    EXPECT_EQ(as_list(list)->len, 4u);
    EXPECT_EQ(as_list(list)->alloc, 4u);
    // The pointer is compared as well as the contents: a failed growth must not replace the array.
    EXPECT_EQ(as_list(list)->items, old_items);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(as_list(list)->items[i], KO_OBJ_NEW_SMALL_INT(i));
    }
    ko_obj_list_append(list, KO_OBJ_NEW_SMALL_INT(4));
    EXPECT_EQ(as_list(list)->len, 5u);
}

// Lists survive collections with their items: the item array is reachable only through the
// record, and stress mode collects before every allocation.
TEST_F(Containers, ListsSurviveCollections) {
    gc_set_stress(true);
    ko_obj_t outer = ko_obj_new_list(0, nullptr);
    for (int i = 0; i < 20; ++i) {
        // Until it is appended to outer, the new list is held just by C++ locals while further
        // calls allocate and, in stress mode, collect.
        ko_obj_t inner = ko_obj_new_list(0, nullptr);
        ko_obj_list_append(inner, KO_OBJ_NEW_SMALL_INT(i));
        ko_obj_t pair[2] = {KO_OBJ_NEW_SMALL_INT(i), inner};
        ko_obj_list_append(outer, ko_obj_new_tuple(2, pair));
    }
    gc_set_stress(false);
    gc_collect();
    EXPECT_EQ(gc_check(), nullptr);
    for (int i = 0; i < 20; ++i) {
        ko_obj_tuple_t *t = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(as_list(outer)->items[i]);
        ASSERT_EQ(t->len, 2u);
        EXPECT_EQ(t->items[0], KO_OBJ_NEW_SMALL_INT(i));
        EXPECT_EQ(as_list(t->items[1])->items[0], KO_OBJ_NEW_SMALL_INT(i));
    }
}

// Tuples of length zero are one constant object, so they can be compared by identity and must not
// be freed.
TEST_F(Containers, EmptyTupleIsShared) {
    EXPECT_EQ(ko_obj_new_tuple(0, nullptr), ko_const_empty_tuple);
    ko_obj_t items[1] = {KO_OBJ_NEW_SMALL_INT(1)};
    ko_obj_t t = ko_obj_new_tuple(1, items);
    EXPECT_NE(t, ko_const_empty_tuple);
    EXPECT_TRUE(ko_obj_is_tuple_compatible(t));
    EXPECT_FALSE(ko_obj_is_tuple_compatible(ko_obj_new_list(0, nullptr)));
    ko_obj_tuple_del(ko_const_empty_tuple);  // must leave the constant alone
    EXPECT_EQ(((ko_obj_tuple_t *)KO_OBJ_TO_PTR(ko_const_empty_tuple))->len, 0u);
}

TEST_F(Containers, SliceStepZeroRaises) {
    // Building the slice with a zero step succeeds; the step is checked when the slice is resolved
    // against a length.
    ko_obj_t slice = ko_obj_new_slice(ko_const_none, ko_const_none, KO_OBJ_NEW_SMALL_INT(0));
    ko_bound_slice_t b;
    ko_obj_t exc = caught([&] { ko_obj_slice_indices(slice, 3, &b); });
    ASSERT_NE(exc, KO_OBJ_NULL);
    EXPECT_TRUE(ko_obj_exception_match(exc, &ko_type_ValueError));
    EXPECT_EQ(message_of(exc), "slice step cannot be zero");
}

TEST_F(Containers, RepetitionOverflowRaises) {
    // 4 * 2^30 is 2^32, which would wrap to 0 in a 32-bit size_t, so the overflow has to be
    // detected rather than read off the product.
    ko_obj_t exc = caught([&] { ko_seq_multiply_len(4, (size_t)1 << 30); });
    ASSERT_NE(exc, KO_OBJ_NULL);
    EXPECT_TRUE(ko_obj_exception_match(exc, &ko_type_OverflowError));
    EXPECT_EQ(message_of(exc), "small int overflow");
}

// A sort whose working arrays cannot be allocated raises MemoryError and leaves the list as
// it was; a later sort of the same list works. Swept over which allocation fails, with and
// without a key function.
TEST_F(Containers, SortFailedAllocationKeepsTheList) {
    int failures = 0;
    for (int with_key = 0; with_key < 2; ++with_key) {
        for (int fail_at = 1; fail_at <= 3; ++fail_at) {
            ko_obj_t list = ko_obj_new_list(0, nullptr);
            for (int i = 0; i < 100; ++i) {
                // 37 and 100 share no factor, so this is a shuffled arrangement of the values -50
                // to 49, each once: -50, -13, 24, -39 and so on.
                ko_obj_list_append(list, KO_OBJ_NEW_SMALL_INT((i * 37) % 100 - 50));
            }
            // An independent copy of the item order, taken before the sort can touch the list.
            ko_obj_t snapshot = ko_obj_new_list(as_list(list)->len, as_list(list)->items);
            ko_obj_t args[1] = {list};
            ko_map_t kw;
            ko_map_init(&kw, 1);
            if (with_key) {
                // The lookup adds the missing key and returns its slot, which is then filled with
                // abs. This and the map's setup come before the failure is armed, so they do not
                // use up the count.
                ko_map_lookup(&kw, KO_OBJ_NEW_QSTR(KO_QSTR_key), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
                    KO_OBJ_FROM_PTR(&ko_builtin_abs_obj);
            }
            gc_fail_after(fail_at);
            ko_obj_t exc = caught([&] { ko_obj_list_sort(1, args, &kw); });
            gc_fail_after(0);
            // With a large fail_at the sort may finish before making that many requests; then
            // there is no exception and just the order is checked.
            if (exc != KO_OBJ_NULL) {
                ++failures;
                EXPECT_TRUE(ko_obj_exception_match(exc, &ko_type_MemoryError));
                ASSERT_EQ(as_list(list)->len, 100u);
                for (size_t i = 0; i < 100; ++i) {
                    EXPECT_EQ(as_list(list)->items[i], as_list(snapshot)->items[i]) << "item " << i;
                }
                // The retry brings both paths to a sorted list, so the checks below apply to each
                // run.
                ko_obj_list_sort(1, args, &kw);
            }
            ASSERT_EQ(as_list(list)->len, 100u);
            for (size_t i = 1; i < 100; ++i) {
                ko_int_t a = KO_OBJ_SMALL_INT_VALUE(as_list(list)->items[i - 1]);
                ko_int_t b = KO_OBJ_SMALL_INT_VALUE(as_list(list)->items[i]);
                // Compares what the sort compared: absolute values when abs is the key. Equality
                // is allowed because pairs such as -1 and 1 have the same key.
                EXPECT_LE(with_key ? (a < 0 ? -a : a) : a, with_key ? (b < 0 ? -b : b) : b) << "at " << i;
            }
            expect_tail_cleared(list);
        }
    }
    EXPECT_GE(failures, 3);  // the buffer without a key; the buffer and the pair array with one
}
