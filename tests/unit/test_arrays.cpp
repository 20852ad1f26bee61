// Arrays and small types on a live heap: growth that fails keeps the old items, bytearrays
// over memory the heap does not own, views that outlive a move of their array's block,
// and attribute tuples built as constant data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exception_text.h"
#include "runtime_fixture.h"
#include "py/exception.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

void append_to_string(void *data, const char *str, size_t len) {
    ((std::string *)data)->append(str, len);
}

std::string repr_of(ko_obj_t o) {
    std::string text;
    ko_print_t print = {&text, append_to_string};
    ko_obj_print_helper(&print, o, PRINT_REPR);
    return text;
}

std::string bytes_of(ko_obj_t o) {
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(o, &bufinfo, KO_BUFFER_READ);
    return std::string((const char *)bufinfo.buf, bufinfo.len);
}

class Arrays : public ExceptionsFixture {};

TEST_F(Arrays, FailedGrowthKeepsTheOldItems) {
    // Sweep the failing allocation over appends and extends of a growing array: either the
    // operation succeeds or MemoryError leaves the contents exactly as they were.
    for (size_t n = 1; n < 40; ++n) {
        ko_obj_t a = ko_obj_new_bytearray(5, "start");
        std::string before;
        gc_fail_after(n);
        ko_obj_t exc = caught([&] {
            for (int i = 0; i < 30; ++i) {
                before = bytes_of(a);
                if (i % 3 == 0) {
                    ko_obj_array_extend(a, ko_obj_new_bytes((const uint8_t *)"0123456789", 10));
                } else {
                    ko_obj_array_append(a, KO_OBJ_NEW_SMALL_INT('a' + i % 26));
                }
            }
        });
        gc_fail_after(0);
        if (exc != KO_OBJ_NULL) {
            EXPECT_EQ(type_of_exc(exc), &ko_type_MemoryError) << n;
            EXPECT_EQ(bytes_of(a), before) << n;
        }
        EXPECT_EQ(gc_check(), nullptr) << n;
    }
}

TEST_F(Arrays, ByRefBytearrayGrowsIntoItsOwnBlock) {
    static uint8_t outside[8] = {'o', 'u', 't', 's', 'i', 'd', 'e', '!'};
    ko_obj_t b = ko_obj_new_bytearray_by_ref(8, outside);
    ko_obj_array_append(b, KO_OBJ_NEW_SMALL_INT('+'));
    EXPECT_EQ(bytes_of(b), "outside!+");
    ko_obj_array_t *o = (ko_obj_array_t *)KO_OBJ_TO_PTR(b);
    EXPECT_NE(o->items, (void *)outside);
    EXPECT_TRUE(gc_ptr_on_heap(o->items));
    EXPECT_EQ(memcmp(outside, "outside!", 8), 0);  // the memory handed over is untouched
}

TEST_F(Arrays, ViewKeepsTheBlockItViewedAlive) {
    ko_obj_t b = ko_obj_new_bytearray(4, "abcd");
    ko_obj_t args[1] = {b};
    ko_obj_t view = KO_OBJ_TYPE_GET_SLOT(&ko_type_memoryview, make_new)(&ko_type_memoryview, 1, 0, args);
    // The viewed block's address, hidden from the conservative scan so that only the view
    // can keep the block alive.
    const uintptr_t mask = 0x5a5a5a5a;
    volatile uintptr_t hidden = (uintptr_t)((ko_obj_array_t *)KO_OBJ_TO_PTR(view))->items ^ mask;
    auto viewed = [&] { return (const void *)(hidden ^ mask); };
    // Grow until the block has moved, collecting between steps: the old block must stay
    // allocated while the view refers to it.
    for (int i = 0; i < 200 && ((ko_obj_array_t *)KO_OBJ_TO_PTR(b))->items == viewed(); ++i) {
        ko_obj_new_bytearray(64, nullptr);  // something in the way of in-place growth
        ko_obj_array_append(b, KO_OBJ_NEW_SMALL_INT(i & 0x7f));
        gc_collect();
    }
    ASSERT_NE(((ko_obj_array_t *)KO_OBJ_TO_PTR(b))->items, viewed());
    gc_collect();
    EXPECT_GT(gc_nbytes(viewed()), 0u);
    ko_obj_subscr(view, KO_OBJ_NEW_SMALL_INT(0), KO_OBJ_NEW_SMALL_INT('A'));
    EXPECT_EQ(bytes_of(view), "Abcd");
    EXPECT_EQ(bytes_of(b).substr(0, 4), "abcd");
}

TEST_F(Arrays, PrintingAndRepr) {
    ko_obj_t b = ko_obj_new_bytearray(3, "a'\n");
    EXPECT_EQ(repr_of(b), "bytearray(b\"a'\\n\")");
    EXPECT_EQ(repr_of(ko_obj_new_bytearray(0, nullptr)), "bytearray(b'')");
    ko_obj_array_t *a = array_new('h', 2);
    ko_binary_set_val_array('h', a->items, 1, KO_OBJ_NEW_SMALL_INT(-5));
    EXPECT_EQ(repr_of(KO_OBJ_FROM_PTR(a)), "array('h', [0, -5])");
    EXPECT_EQ(repr_of(KO_OBJ_FROM_PTR(array_new('d', 0))), "array('d')");
}

TEST_F(Arrays, ViewOffsetsStayWithin24Bits) {
    // A view over memory it does not own, long enough for offsets past 24 bits; nothing is
    // read, only the offsets are computed.
    static uint8_t base[16];
    ko_obj_t view = ko_obj_new_memoryview('B', 0x2000000, base);
    ko_obj_t ok = ko_obj_subscr(view, ko_obj_new_slice(KO_OBJ_NEW_SMALL_INT(0xffffff), ko_const_none, ko_const_none),
                                KO_OBJ_SENTINEL);
    EXPECT_EQ(((ko_obj_array_t *)KO_OBJ_TO_PTR(ok))->free, 0xffffffu);
    EXPECT_EQ(ko_obj_len(ok), KO_OBJ_NEW_SMALL_INT(0x2000000 - 0xffffff));
    ko_obj_t exc = caught([&] {
        ko_obj_subscr(view, ko_obj_new_slice(KO_OBJ_NEW_SMALL_INT(0x1000000), ko_const_none, ko_const_none),
                      KO_OBJ_SENTINEL);
    });
    EXPECT_EQ(type_of_exc(exc), &ko_type_OverflowError);
    // A slice of a slice adds the offsets.
    exc = caught([&] {
        ko_obj_subscr(ok, ko_obj_new_slice(KO_OBJ_NEW_SMALL_INT(1), ko_const_none, ko_const_none), KO_OBJ_SENTINEL);
    });
    EXPECT_EQ(type_of_exc(exc), &ko_type_OverflowError);
    // Casting to a smaller item multiplies the offset.
    ko_obj_t wide = ko_obj_new_memoryview('i', 0x1000000, base);
    ko_obj_t shifted = ko_obj_subscr(
        wide, ko_obj_new_slice(KO_OBJ_NEW_SMALL_INT(0x400000), ko_const_none, ko_const_none), KO_OBJ_SENTINEL);
    ko_obj_t cast_dest[2];
    ko_load_method(shifted, KO_QSTR_cast, cast_dest);
    ko_obj_t to_bytes[3] = {cast_dest[0], cast_dest[1], ko_obj_new_str("B", 1)};
    exc = caught([&] { ko_call_method_n_kw(1, 0, to_bytes); });
    EXPECT_EQ(type_of_exc(exc), &ko_type_OverflowError);
    ko_obj_t to_q[3] = {cast_dest[0], cast_dest[1], ko_obj_new_str("q", 1)};
    ko_obj_t h = ko_call_method_n_kw(1, 0, to_q);
    EXPECT_EQ(((ko_obj_array_t *)KO_OBJ_TO_PTR(h))->free, 0x200000u);
}

// ---------------------------------------------------------------------------
// Attribute tuples.

const qstr_short_t point_fields[] = {KO_QSTR_start, KO_QSTR_stop};
KO_DEFINE_ATTRTUPLE(point_obj, point_fields, 2, KO_ROM_INT(3), KO_ROM_QSTR(KO_QSTR_append));

TEST_F(Arrays, AttributeTuplesReadFieldsByName) {
    ko_obj_t t = KO_OBJ_FROM_PTR((void *)&point_obj);
    EXPECT_TRUE(ko_obj_is_tuple_compatible(t));
    EXPECT_EQ(ko_load_attr(t, KO_QSTR_start), KO_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(ko_load_attr(t, KO_QSTR_stop), KO_OBJ_NEW_QSTR(KO_QSTR_append));
    EXPECT_EQ(repr_of(t), "(start=3, stop='append')");
    EXPECT_EQ(ko_obj_len(t), KO_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(ko_obj_subscr(t, KO_OBJ_NEW_SMALL_INT(-1), KO_OBJ_SENTINEL), KO_OBJ_NEW_QSTR(KO_QSTR_append));
    ko_obj_t items[2] = {KO_OBJ_NEW_SMALL_INT(3), KO_OBJ_NEW_QSTR(KO_QSTR_append)};
    EXPECT_TRUE(ko_obj_equal(ko_obj_new_tuple(2, items), t));
    EXPECT_TRUE(ko_obj_equal(t, ko_obj_new_tuple(2, items)));
    // tuple's own methods are found; other names are not; nothing can be stored.
    EXPECT_EQ(ko_call_function_1(ko_load_attr(t, KO_QSTR_count), KO_OBJ_NEW_SMALL_INT(3)), KO_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(type_of_exc(caught([&] { ko_load_attr(t, KO_QSTR_step); })), &ko_type_AttributeError);
    EXPECT_EQ(type_of_exc(caught([&] { ko_store_attr(t, KO_QSTR_start, ko_const_none); })),
              &ko_type_AttributeError);
    EXPECT_EQ(ko_load_attr(t, KO_QSTR_start), KO_OBJ_NEW_SMALL_INT(3));
}

}  // namespace
