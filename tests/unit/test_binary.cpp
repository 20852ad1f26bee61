// The typed value codec: sizes, packed values in both byte orders against CPython's struct,
// native alignment, range errors, and half-precision conversions against an independent
// computation over every half.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "exception_text.h"
#include "heap_fixture.h"
#include "py/binary.h"
#include "py/exception.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

// Writes the high digit of each byte first, in memory order, so the text can be compared directly
// with the output of Python's bytes.hex().
std::string hex_of(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Fixture for the tests that create objects or raise exceptions. The half-precision tests work on
// plain numbers and use TEST without it.
class Binary : public HeapFixture {
protected:
    void SetUp() override {
        HeapFixture::SetUp();
        // Each test starts with an empty chain of exception handlers, so no jump buffer from an
        // earlier test can be reached.
        KO_STATE_THREAD(nlr_top) = nullptr;
        ko_stack_set_limit(256 * 1024);
        ko_init_exceptions();
    }
};

// ---------------------------------------------------------------------------
// Sizes.

TEST_F(Binary, SizesAndAlignment) {
    // With '@' the alignment equals the size of the value; with an explicit byte order it is 1, so
    // '<' 'q' is 8 bytes that may start anywhere.
    struct Case {
        char order, code;
        size_t size, align;
    };
    const Case cases[] = {
        {'@', 'b', 1, 1}, {'@', 'B', 1, 1}, {'@', 'x', 1, 1}, {'@', BYTEARRAY_TYPECODE, 1, 1},
        {'@', 'h', 2, 2}, {'@', 'H', 2, 2}, {'@', 'e', 2, 2}, {'@', 'i', 4, 4},
        {'@', 'I', 4, 4}, {'@', 'l', 4, 4}, {'@', 'L', 4, 4}, {'@', 'f', 4, 4},
        {'@', 'q', 8, 8}, {'@', 'Q', 8, 8}, {'@', 'd', 8, 8}, {'<', 'q', 8, 1},
        {'>', 'h', 2, 1}, {'<', 'x', 1, 1}, {'>', 'd', 8, 1},
    };
    for (const Case &c : cases) {
        // 99 is no valid answer, so the check below also proves that the call stores an alignment.
        size_t align = 99;
        EXPECT_EQ(ko_binary_get_size(c.order, c.code, &align), c.size) << c.order << c.code;
        EXPECT_EQ(align, c.align) << c.order << c.code;
    }
    // The bytearray code is accepted with '@' but not with an explicit order. '!' and '=' are
    // orders in Python's struct, yet they are rejected here.
    const char bad[][2] = {{'<', BYTEARRAY_TYPECODE}, {'>', BYTEARRAY_TYPECODE}, {'@', 'z'}, {'!', 'b'},
                           {'=', 'b'}, {'@', 'P'}, {'@', 0}};
    for (const auto &b : bad) {
        ko_obj_t exc = caught([&] { ko_binary_get_size(b[0], b[1], nullptr); });
        // The code is printed as a number because it can be 0.
        EXPECT_EQ(type_of_exc(exc), &ko_type_ValueError) << b[0] << (int)b[1];
    }
}

// ---------------------------------------------------------------------------
// Packed values against CPython's struct.pack(order + code, value).hex().

enum ValueKind { INT, UINT, FLOAT };
// The value is kept as text so that one table can hold signed, unsigned and floating values; kind
// selects the parser in value_of.
struct PackCase {
    char order, code;
    ValueKind kind;
    const char *value;
    const char *hex;
};
// The hex column is in memory order: 4660 is 0x1234, so '<' gives 3412 and '>' gives 1234. The
// 64-bit rows include values past the signed range and both signs, to exercise the upper half of
// the value as well as the lower.
const PackCase kPackCases[] = {
    {'<', 'b', INT, "-128", "80"},
    {'>', 'b', INT, "127", "7f"},
    {'<', 'B', INT, "255", "ff"},
    {'<', 'h', INT, "-2", "feff"},
    {'>', 'h', INT, "-2", "fffe"},
    {'<', 'H', INT, "4660", "3412"},
    {'>', 'H', INT, "4660", "1234"},
    {'<', 'i', INT, "-2147483648", "00000080"},
    {'>', 'i', INT, "2147483647", "7fffffff"},
    {'<', 'I', UINT, "4294967295", "ffffffff"},
    {'>', 'l', INT, "-5", "fffffffb"},
    {'<', 'L', INT, "7", "07000000"},
    {'<', 'q', INT, "-2", "feffffffffffffff"},
    {'>', 'q', INT, "1099511627779", "0000010000000003"},
    {'<', 'Q', UINT, "18446744073709551615", "ffffffffffffffff"},
    {'>', 'Q', UINT, "9223372036854775808", "8000000000000000"},
    {'<', 'q', INT, "-9223372036854775808", "0000000000000080"},
    {'<', 'q', INT, "5", "0500000000000000"},
    {'>', 'Q', UINT, "1", "0000000000000001"},
    {'<', 'f', FLOAT, "1.5", "0000c03f"},
    {'>', 'f', FLOAT, "-0.25", "be800000"},
    {'<', 'd', FLOAT, "0.5", "000000000000e03f"},
    {'>', 'd', FLOAT, "-3.0", "c008000000000000"},
    {'<', 'e', FLOAT, "1.5", "003e"},
    {'>', 'e', FLOAT, "-2.0", "c000"},
    {'<', 'e', FLOAT, "65504.0", "ff7b"},
    {'<', 'e', FLOAT, "inf", "007c"},
};

ko_obj_t value_of(const PackCase &c) {
    switch (c.kind) {
        case INT:
            return ko_obj_new_int_from_ll(strtoll(c.value, nullptr, 10));
        // Needed for values above the signed 64-bit maximum, such as 18446744073709551615, where
        // strtoll would stop at its limit.
        case UINT:
            return ko_obj_new_int_from_ull(strtoull(c.value, nullptr, 10));
        default:
            // Parsed in single precision. The finite values in the table are exact in binary, so
            // packing them as 'd' shows no rounding error.
            return ko_obj_new_float(strtof(c.value, nullptr));
    }
}

TEST_F(Binary, PackedValuesMatchStruct) {
    for (const PackCase &c : kPackCases) {
        SCOPED_TRACE(std::string(1, c.order) + c.code + " " + c.value);
        uint8_t buf[16];
        // The fill byte makes a write past the value visible. The widest value has 8 bytes, so
        // buf[size] is still inside the buffer.
        memset(buf, 0xaa, sizeof(buf));
        uint8_t *p = buf;
        ko_obj_t val = value_of(c);
        ko_binary_set_val(c.order, c.code, val, buf, &p);
        // Two hex digits stand for one byte.
        size_t size = strlen(c.hex) / 2;
        EXPECT_EQ((size_t)(p - buf), size);
        EXPECT_EQ(hex_of(buf, size), c.hex);
        EXPECT_EQ(buf[size], 0xaa);  // nothing written past the value
        // Packing moved p past the value, so it goes back to the start to read the same bytes.
        p = buf;
        ko_obj_t back = ko_binary_get_val(c.order, c.code, buf, &p);
        EXPECT_EQ((size_t)(p - buf), size);
        // Compared by value, since a large integer that is read back is a different object from
        // the one packed.
        EXPECT_TRUE(ko_obj_equal(back, val));
    }
}

TEST_F(Binary, NativeOrderAlignsRelativeToTheBase) {
    // struct.pack('@bihbq', 1, 2, 3, 4, 5) on a little-endian machine with these sizes.
    uint8_t buf[32];
    // Padding is skipped, not cleared, so it keeps this fill and shows up as aa in the expected
    // text. The i moves from offset 1 to 4, h lands at 8, b at 10, and q moves from 11 to 16 and
    // ends at 24.
    memset(buf, 0xaa, sizeof(buf));
    uint8_t *p = buf;
    const char codes[] = "bihbq";
    // The count of 5 leaves out the terminating zero of the string.
    for (int i = 0; i < 5; ++i) {
        ko_binary_set_val('@', codes[i], KO_OBJ_NEW_SMALL_INT(i + 1), buf, &p);
    }
    EXPECT_EQ((size_t)(p - buf), 24u);
    EXPECT_EQ(hex_of(buf, 24), "01aaaaaa02000000030004aaaaaaaaaa0500000000000000");
    p = buf;
    // Reading must skip the same gaps as writing, which works because both are given the same
    // base.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ko_binary_get_val('@', codes[i], buf, &p), KO_OBJ_NEW_SMALL_INT(i + 1));
    }
    // Explicit orders never pad.
    p = buf + 1;
    // The write starts at the odd offset 1 and ends at 5; with '@' it would first move to offset
    // 4.
    ko_binary_set_val('<', 'i', KO_OBJ_NEW_SMALL_INT(-1), buf, &p);
    EXPECT_EQ(p, buf + 5);
}

TEST_F(Binary, OutOfRangeAndWrongTypesRaiseBeforeWriting) {
    struct Case {
        char code;
        // A function, so that the value is made afresh just before each use instead of being held
        // in the table.
        ko_obj_t (*make)();
        const ko_obj_type_t *exc;
    };
    // Most integer rows lie just outside a limit: 'B' ends at 255, 'b' at 127 and 'h' starts at
    // -32768. The values near 1 << 32 and beyond also cover integers given as big-integer objects.
    const Case cases[] = {
        {'B', [] { return KO_OBJ_NEW_SMALL_INT(256); }, &ko_type_OverflowError},
        {'B', [] { return KO_OBJ_NEW_SMALL_INT(-1); }, &ko_type_OverflowError},
        {'b', [] { return KO_OBJ_NEW_SMALL_INT(128); }, &ko_type_OverflowError},
        {'h', [] { return KO_OBJ_NEW_SMALL_INT(-32769); }, &ko_type_OverflowError},
        {'H', [] { return KO_OBJ_NEW_SMALL_INT(65536); }, &ko_type_OverflowError},
        {'I', [] { return KO_OBJ_NEW_SMALL_INT(-1); }, &ko_type_OverflowError},
        {'I', [] { return ko_obj_new_int_from_ll(1ll << 32); }, &ko_type_OverflowError},
        {'i', [] { return ko_obj_new_int_from_ll(1ll << 31); }, &ko_type_OverflowError},
        {'Q', [] { return KO_OBJ_NEW_SMALL_INT(-1); }, &ko_type_OverflowError},
        {'Q', [] { return ko_obj_new_int_from_ll(-(1ll << 40)); }, &ko_type_OverflowError},
        {'q', [] { return ko_obj_new_int_from_ull(1ull << 63); }, &ko_type_OverflowError},
        {'h', [] { return ko_obj_new_float(1.0f); }, &ko_type_TypeError},
        {'f', [] { return KO_OBJ_NEW_QSTR(KO_QSTR_append); }, &ko_type_TypeError},
    };
    // p starts at the base, where '@' needs no padding, so one buffer layout serves the three
    // orders.
    for (char order : {'<', '>', '@'}) {
        for (const Case &c : cases) {
            uint8_t buf[8];
            memset(buf, 0x55, sizeof(buf));
            uint8_t *p = buf;
            ko_obj_t v = c.make();
            ko_obj_t exc = caught([&] { ko_binary_set_val(order, c.code, v, buf, &p); });
            EXPECT_EQ(type_of_exc(exc), c.exc) << order << c.code;
            // The whole buffer is checked, because a partial write before the error would leave
            // damaged data behind.
            for (uint8_t b : buf) {
                EXPECT_EQ(b, 0x55) << order << c.code;
            }
            // The same checks guard array elements.
            uint64_t item = 0x5555555555555555ull;
            exc = caught([&] { ko_binary_set_val_array(c.code, &item, 0, v); });
            EXPECT_EQ(type_of_exc(exc), c.exc) << c.code;
            EXPECT_EQ(item, 0x5555555555555555ull) << c.code;
        }
    }
}

TEST_F(Binary, ArrayElementsRoundTrip) {
    struct Case {
        char code;
        long long value;
    };
    const Case cases[] = {
        {'b', -128}, {'B', 255}, {BYTEARRAY_TYPECODE, 200}, {'h', -32768}, {'H', 65535},
        {'i', -2147483648ll}, {'I', 4294967295ll}, {'l', 2147483647}, {'L', 3000000000ll},
        {'q', -(1ll << 62)}, {'Q', 1ll << 62},
    };
    for (const Case &c : cases) {
        // Three 64-bit slots leave room for index 2 of the widest element. Element 1 must stay 0,
        // which catches a wrong element width or a store that spreads downwards.
        uint64_t items[3] = {0, 0, 0};
        ko_obj_t v = ko_obj_new_int_from_ll(c.value);
        ko_binary_set_val_array(c.code, items, 2, v);
        EXPECT_TRUE(ko_obj_equal(ko_binary_get_val_array(c.code, items, 2), v)) << c.code;
        EXPECT_TRUE(ko_obj_equal(ko_binary_get_val_array(c.code, items, 1), KO_OBJ_NEW_SMALL_INT(0))) << c.code;
    }
    // Machine integers are truncated to the element (64-bit elements sign-extended).
    uint64_t item = 0;
    // Unlike ko_binary_set_val_array, this call does no range check: 0x1ff loses its top bit and
    // becomes 0xff.
    ko_binary_set_val_array_from_int('B', &item, 0, 0x1ff);
    EXPECT_EQ(ko_binary_get_val_array('B', &item, 0), KO_OBJ_NEW_SMALL_INT(0xff));
    ko_binary_set_val_array_from_int('q', &item, 0, -3);
    EXPECT_EQ(item, (uint64_t)-3);
    // 'd' elements are doubles read back as floats; 'x' reads as 0 and ignores stores.
    double d = 0;
    // 0.375 is exact in both single and double precision, so the comparisons need no tolerance.
    ko_binary_set_val_array('d', &d, 0, ko_obj_new_float(0.375f));
    EXPECT_EQ(d, 0.375);
    EXPECT_EQ(ko_obj_float_get(ko_binary_get_val_array('d', &d, 0)), 0.375f);
    // 7 differs from both the stored 1 and the 0 that is read, so it shows that neither call
    // touches or returns the memory.
    uint8_t x = 7;
    ko_binary_set_val_array('x', &x, 0, KO_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(ko_binary_get_val_array('x', &x, 0), KO_OBJ_NEW_SMALL_INT(0));
}

TEST_F(Binary, IntegerHelpers) {
    const uint8_t bytes[] = {0xfe, 0xff, 0x01, 0x80};
    // The arguments are size, signed, big-endian, source. The bytes fe ff read little-endian are
    // 0xfffe, which is -2 when signed and 65534 when not.
    EXPECT_EQ(ko_binary_get_int(2, true, false, bytes), -2);
    EXPECT_EQ(ko_binary_get_int(2, false, false, bytes), 0xfffe);
    EXPECT_EQ(ko_binary_get_int(2, true, true, bytes), (long long)(int16_t)0xfeff);
    EXPECT_EQ(ko_binary_get_int(4, true, false, bytes), (long long)(int32_t)0x8001fffe);
    EXPECT_EQ(ko_binary_get_int(4, false, true, bytes), 0xfeff0180ll);
    uint8_t out[4] = {0, 0, 0, 0};
    // Here the flag after the size is the byte order. Three bytes are written, so the fourth must
    // stay 0; a size that is no power of two rules out a plain integer store.
    ko_binary_set_int(3, true, out, 0x123456);
    EXPECT_EQ(hex_of(out, 4), "12345600");
    ko_binary_set_int(3, false, out, 0x123456);
    EXPECT_EQ(hex_of(out, 4), "56341200");
}

// ---------------------------------------------------------------------------
// Half precision.

float half_reference(uint16_t h) {
    // Splits the half into its sign, 5-bit exponent and 10-bit fraction, then computes the value
    // with ldexpf, so it shares no bit tricks with the converter it checks.
    int sign = (h >> 15) ? -1 : 1;
    int exp = (h >> 10) & 0x1f;
    int frac = h & 0x3ff;
    if (exp == 0x1f) {
        return frac ? NAN : sign * INFINITY;
    }
    if (exp == 0) {
        // Subnormals have no hidden leading one and count in steps of 2^-24. Multiplying by the
        // sign turns a zero fraction into -0.0 for 0x8000.
        return sign * ldexpf((float)frac, -24);
    }
    // The hidden one is added as 1024, and 25 is the bias of 15 plus the 10 fraction bits. For
    // 0x3c00 this gives 1024 * 2^(15 - 25) = 1.
    return sign * ldexpf((float)(1024 + frac), exp - 25);
}

TEST(Half, WideningMatchesTheDefinitionForEveryHalf) {
    // The counter is wider than 16 bits; a uint16_t would wrap to 0 and the loop would not end.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        float f = ko_binary_float_from_half((uint16_t)h);
        float ref = half_reference((uint16_t)h);
        // NaN is not equal to itself, so it needs its own test, and its fraction bits are not
        // required to survive the round trip.
        if (std::isnan(ref)) {
            EXPECT_TRUE(std::isnan(f)) << h;
            continue;
        }
        EXPECT_EQ(f, ref) << h;
        // -0.0 equals 0.0, so the sign of zero must be compared separately.
        EXPECT_EQ(std::signbit(f), std::signbit(ref)) << h;
        // Every half converts back to itself.
        EXPECT_EQ(ko_binary_half_from_float(f), h) << h;
    }
    EXPECT_EQ(ko_binary_half_from_float(NAN) & 0x7c00, 0x7c00);
    // With a zero fraction the result would be infinity instead of NaN.
    EXPECT_NE(ko_binary_half_from_float(NAN) & 0x3ff, 0);
}

TEST(Half, NarrowingRoundsToNearestWithTiesUp) {
    // All finite non-negative halves in order, and infinity as the value after the largest
    // (the next exponent step, 65536).
    std::vector<float> halves;
    for (uint32_t h = 0; h < 0x7c00; ++h) {
        halves.push_back(half_reference((uint16_t)h));
    }
    // This takes index 0x7c00, the bit pattern of infinity. Using 65536 gives the last interval a
    // finite midpoint, (65504 + 65536) / 2 = 65520.
    halves.push_back(65536.0f);
    // Normal-range floats between neighbouring halves: just below, at and just above the
    // midpoint, and the quarter points.
    for (size_t i = 0x400; i + 1 < halves.size(); i += 7) {
        // The index in halves is also the bit pattern, so the expected result is simply i or i +
        // 1. Starting at 0x400 skips the subnormals, and the step of 7 samples the rest.
        float lo = halves[i], hi = halves[i + 1];
        float mid = lo + (hi - lo) / 2;
        // A float has 13 more fraction bits than a half, so the midpoint and quarter points are
        // exact, and nextafterf gives the closest floats on either side of the midpoint.
        const float probes[] = {lo + (hi - lo) / 4, nextafterf(mid, lo), mid, nextafterf(mid, hi),
                                lo + 3 * (hi - lo) / 4};
        for (float f : probes) {
            // A tie goes to i + 1 even when i is even, so this is not round-half-to-even.
            uint16_t want = (uint16_t)(f < mid ? i : i + 1);
            EXPECT_EQ(ko_binary_half_from_float(f), want) << f;
            // Rounding works on the magnitude, so a negative tie moves away from zero and differs
            // from the positive result in the sign bit alone.
            EXPECT_EQ(ko_binary_half_from_float(-f), want | 0x8000) << f;
        }
    }
    // Worked examples and the edges of the range.
    EXPECT_EQ(ko_binary_float_from_half(ko_binary_half_from_float(1.9999f)), 2.0f);
    EXPECT_EQ(ko_binary_half_from_float(70000.0f), 0x7c00);
    // 65519 is below the midpoint of 65520 and falls back to 65504, the largest finite half; 65520
    // itself is a tie and goes up to infinity.
    EXPECT_EQ(ko_binary_half_from_float(65519.0f), 0x7bff);
    EXPECT_EQ(ko_binary_half_from_float(65520.0f), 0x7c00);
    EXPECT_EQ(ko_binary_half_from_float(1e-40f), 0);
    // A value too small for a half keeps its sign and becomes -0.0.
    EXPECT_EQ(ko_binary_half_from_float(-1e-40f), 0x8000);
    EXPECT_EQ(ko_binary_half_from_float(ldexpf(1, -24)), 1);      // smallest subnormal
    EXPECT_EQ(ko_binary_half_from_float(ldexpf(1, -25)), 1);      // half of it rounds up
    EXPECT_EQ(ko_binary_half_from_float(ldexpf(1, -26)), 0);      // further below: zero
    EXPECT_EQ(ko_binary_half_from_float(ldexpf(1023, -24)), 0x3ff);  // largest subnormal
    // 2047 * 2^-25 is 1023.5 steps of 2^-24. The tie rounds to 1024, and the carry out of the
    // fraction sets the exponent to 1.
    EXPECT_EQ(ko_binary_half_from_float(ldexpf(2047, -25)), 0x400);  // rounds up to the smallest normal
    EXPECT_EQ(ko_binary_half_from_float(-INFINITY), 0xfc00);
}

}  // namespace
