// The value word: small ints, interned strings, immediates and folded floats, and the
// type each word reports.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "py/obj.h"
#include "py/qstr.h"

namespace {

uint32_t bits_of(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

float float_of(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

TEST(ValueWord, SmallIntsAtTheirBounds) {
    const ko_int_t cases[] = {0, 1, -1, 42, -42, KO_SMALL_INT_MAX, KO_SMALL_INT_MIN, (1 << 29), -(1 << 29)};
    for (ko_int_t v : cases) {
        ko_obj_t o = KO_OBJ_NEW_SMALL_INT(v);
        EXPECT_TRUE(KO_OBJ_IS_SMALL_INT(o)) << v;
        EXPECT_EQ(KO_OBJ_SMALL_INT_VALUE(o), v);
        EXPECT_EQ(KO_OBJ_WORD(o), ((ko_uint_t)v << 1) | 1);
        EXPECT_FALSE(KO_OBJ_IS_QSTR(o) || KO_OBJ_IS_IMMEDIATE_OBJ(o) || KO_OBJ_IS_FLOAT(o) || KO_OBJ_IS_OBJ(o));
        EXPECT_EQ(ko_obj_get_type(o), &ko_type_int);
    }
    struct Fit {
        ko_int_t v;
        bool fits;
    } fits[] = {{KO_SMALL_INT_MAX, true}, {KO_SMALL_INT_MAX + 1, false}, {KO_SMALL_INT_MIN, true},
                {KO_SMALL_INT_MIN - 1, false}, {0, true}, {INT32_MAX, false}, {INT32_MIN, false}};
    for (const Fit &f : fits) {
        EXPECT_EQ(KO_SMALL_INT_FITS(f.v), f.fits) << f.v;
    }
}

TEST(ValueWord, ImmediatesAndInternedStrings) {
    EXPECT_EQ(KO_OBJ_WORD(ko_const_none), 0x0eu);
    EXPECT_EQ(KO_OBJ_WORD(ko_const_false), 0x1eu);
    EXPECT_EQ(KO_OBJ_WORD(ko_const_true), 0x3eu);
    EXPECT_EQ(ko_obj_get_type(ko_const_none), &ko_type_NoneType);
    EXPECT_EQ(ko_obj_get_type(ko_const_false), &ko_type_bool);
    EXPECT_EQ(ko_obj_get_type(ko_const_true), &ko_type_bool);
    const qstr names[] = {KO_QSTR_, KO_QSTR___name__, KO_QSTR_len, (qstr)((1u << 19) - 1)};
    for (qstr q : names) {
        ko_obj_t o = KO_OBJ_NEW_QSTR(q);
        EXPECT_TRUE(KO_OBJ_IS_QSTR(o)) << q;
        EXPECT_FALSE(KO_OBJ_IS_FLOAT(o) || KO_OBJ_IS_IMMEDIATE_OBJ(o) || KO_OBJ_IS_SMALL_INT(o));
        EXPECT_EQ(KO_OBJ_QSTR_VALUE(o), q);
        EXPECT_EQ(ko_obj_get_type(o), &ko_type_str);
    }
    EXPECT_EQ(KO_OBJ_WORD(KO_OBJ_SENTINEL), 4u);
}

// Encoding keeps the sign, exponent and all but the two lowest mantissa bits; decoding fills
// those two from the two bits above them.
TEST(ValueWord, FloatsRoundTripWithRefilledLowBits) {
    struct Case {
        uint32_t bits;
        uint32_t decoded;
    } cases[] = {
        {bits_of(0.0f), bits_of(0.0f)},
        {bits_of(-0.0f), bits_of(-0.0f)},
        {bits_of(1.0f), bits_of(1.0f)},
        {bits_of(-1.5f), bits_of(-1.5f)},
        {bits_of(INFINITY), bits_of(INFINITY)},
        {bits_of(-INFINITY), bits_of(-INFINITY)},
        {bits_of(FLT_MAX), 0x7f7fffffu},
        {bits_of(FLT_MIN), bits_of(FLT_MIN)},
        {0x00000001u, 0x00000000u},  // the smallest subnormal loses its only bit
        {0x00000007u, 0x00000005u},  // bits 1..0 come back as copies of bits 3..2
        {0x3f80000cu, 0x3f80000fu},
        {0x3f800003u, 0x3f800000u},
        {0xbf800008u, 0xbf80000au},
    };
    for (const Case &c : cases) {
        ko_obj_t o = ko_obj_new_float(float_of(c.bits));
        EXPECT_TRUE(KO_OBJ_IS_FLOAT(o)) << std::hex << c.bits;
        EXPECT_EQ(KO_OBJ_WORD(o), (ko_uint_t)(((c.bits & ~3u) | 2u) + 0x80800000u)) << std::hex << c.bits;
        EXPECT_EQ(bits_of(ko_obj_float_get(o)), c.decoded) << std::hex << c.bits;
        EXPECT_EQ(ko_obj_get_type(o), &ko_type_float);
    }
}

TEST(ValueWord, EveryNanIsTheCanonicalWord) {
    const uint32_t nans[] = {0x7fc00000u, 0xffc00000u, 0x7f800001u, 0xff800001u, 0x7fffffffu, 0x7fa5a5a5u};
    for (uint32_t b : nans) {
        ko_obj_t o = ko_obj_new_float(float_of(b));
        EXPECT_EQ(KO_OBJ_WORD(o), KO_FLOAT_NAN_WORD) << std::hex << b;
        EXPECT_TRUE(KO_OBJ_IS_FLOAT(o));
        EXPECT_TRUE(std::isnan(ko_obj_float_get(o)));
    }
}

// No float, whatever its bits, may be read back as a string, an immediate, an int or a
// pointer: walk the whole bit space in steps, with both low-bit patterns of each step.
TEST(ValueWord, NoFloatLooksLikeAnotherKind) {
    for (uint64_t b = 0; b <= 0xffffffffull; b += 0x3fffdull) {
        for (uint32_t low = 0; low < 4; ++low) {
            uint32_t bits = ((uint32_t)b & ~3u) | low;
            ko_obj_t o = ko_obj_new_float(float_of(bits));
            ASSERT_TRUE(KO_OBJ_IS_FLOAT(o)) << std::hex << bits;
            ASSERT_FALSE(KO_OBJ_IS_QSTR(o) || KO_OBJ_IS_IMMEDIATE_OBJ(o) || KO_OBJ_IS_SMALL_INT(o) || KO_OBJ_IS_OBJ(o))
                << std::hex << bits;
            float f = float_of(bits);
            if (!std::isnan(f)) {
                ASSERT_EQ(bits_of(ko_obj_float_get(o)) & ~3u, bits & ~3u) << std::hex << bits;
            }
        }
    }
}

}  // namespace
