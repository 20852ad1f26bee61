// The int, float and complex objects at the native level: demotion of big-int results to
// small ints at the 2^30 boundary, mixed operations, conversions with their errors, the
// integer formatter and number parsing with its error messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "exception_text.h"
#include "py/nlr.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "tests/unit/heap_fixture.h"

namespace {

class ObjInt : public HeapFixture {
  protected:
    // 256 KiB, which has to hold the thousand-bit products and decimal texts of the later tests.
    size_t heap_bytes() const override { return 256 << 10; }
};

// Gives a small int or a big int depending on the value, so the tests can write either kind the
// same way.
ko_obj_t I(long long v) {
    return ko_obj_new_int_from_ll(v);
}

// Decimal text of any int object.
std::string text(ko_obj_t o) {
    // Sixteen bytes hold short texts. For longer ones the formatter points `buf` at a heap block,
    // which the caller must free. The text itself is read through the returned pointer and `len`,
    // not through `buf`.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t size = sizeof(stack_buf), len;
    char *s = ko_obj_int_formatted(&buf, &size, &len, o, 10, nullptr, 'a', 0);
    std::string r(s, len);
    if (buf != stack_buf) {
        m_free(buf);
    }
    return r;
}

// Calls the int type's operator directly instead of going through the runtime, so an unsupported
// operand shows up as NULL and not as a raised TypeError.
ko_obj_t op(ko_binary_op_t o, ko_obj_t a, ko_obj_t b) {
    return ko_obj_int_binary_op(o, a, b);
}

TEST_F(ObjInt, SmallIntBoundary) {
    // Small ints run from -2^30 to 2^30 - 1, so B is the first positive value that needs a big int
    // and -B is the last negative one that does not.
    const long long B = 1ll << 30;
    EXPECT_TRUE(KO_OBJ_IS_SMALL_INT(I(B - 1)));
    EXPECT_TRUE(KO_OBJ_IS_SMALL_INT(I(-B)));
    EXPECT_FALSE(KO_OBJ_IS_SMALL_INT(I(B)));
    EXPECT_FALSE(KO_OBJ_IS_SMALL_INT(I(-B - 1)));
    // Big results that fit come back small.
    ko_obj_t r = op(KO_BINARY_OP_SUBTRACT, I(B), KO_OBJ_NEW_SMALL_INT(1));
    EXPECT_TRUE(KO_OBJ_IS_SMALL_INT(r));
    EXPECT_EQ(KO_OBJ_SMALL_INT_VALUE(r), B - 1);
    // 2^60 // 2^30 is 2^30, one past the small range, so the quotient stays big. Dividing by 2^31
    // below gives 2^29, which must be demoted.
    r = op(KO_BINARY_OP_FLOOR_DIVIDE, I(B * B), I(B));
    EXPECT_FALSE(KO_OBJ_IS_SMALL_INT(r));
    EXPECT_EQ(text(r), "1073741824");
    r = op(KO_BINARY_OP_FLOOR_DIVIDE, I(B * B), I(B * 2));
    EXPECT_TRUE(KO_OBJ_IS_SMALL_INT(r));
    EXPECT_EQ(KO_OBJ_SMALL_INT_VALUE(r), B / 2);
    // The small operand of a mixed operation may be on either side.
    EXPECT_EQ(text(op(KO_BINARY_OP_ADD, KO_OBJ_NEW_SMALL_INT(5), I(B))), "1073741829");
    EXPECT_EQ(text(op(KO_BINARY_OP_MULTIPLY, I(-B), I(-B))), "1152921504606846976");
    // Negating the smallest small int gives a big int; negating 2^30 gives a small one.
    r = ko_obj_int_unary_op(KO_UNARY_OP_NEGATIVE, KO_OBJ_NEW_SMALL_INT(-B));
    EXPECT_FALSE(KO_OBJ_IS_SMALL_INT(r));
    EXPECT_EQ(text(r), "1073741824");
    EXPECT_TRUE(KO_OBJ_IS_SMALL_INT(ko_obj_int_unary_op(KO_UNARY_OP_NEGATIVE, I(B))));
    // Inverting gives -x - 1, so ~2^30 is -2^30 - 1, the first value below the small range.
    EXPECT_EQ(text(ko_obj_int_unary_op(KO_UNARY_OP_INVERT, I(B))), "-1073741825");
    EXPECT_EQ(text(ko_obj_int_unary_op(KO_UNARY_OP_ABS, I(-B - 5))), "1073741829");
    EXPECT_EQ(ko_obj_int_unary_op(KO_UNARY_OP_BOOL, I(B)), ko_const_true);
    // Hash: big ints hash to their low bits; equal values hash equally.
    EXPECT_EQ(ko_obj_int_unary_op(KO_UNARY_OP_HASH, I(B + 7)), KO_OBJ_NEW_SMALL_INT(B + 7));
    // 2^40 adds nothing to the low bits, so 2^40 + 3 hashes to 3. The negative value below hashes
    // to -3, which shows that the sign is applied as well.
    EXPECT_EQ(ko_obj_int_unary_op(KO_UNARY_OP_HASH, I((1ll << 40) + 3)), KO_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(ko_obj_int_unary_op(KO_UNARY_OP_HASH, I(-(1ll << 40) - 3)), KO_OBJ_NEW_SMALL_INT(-3));
}

TEST_F(ObjInt, OperatorsOnBigInts) {
    // a is -1099511627783 and b is 8589934592. They have opposite signs and do not divide evenly,
    // so rounding toward zero would give different results from the floor rounding expected here.
    ko_obj_t a = I(-(1ll << 40) - 7), b = I(1ll << 33);
    // The exact quotient is just below -128, so the floor is -129. The remainder is then a + 129 *
    // 2^33 = 2^33 - 7, which takes the sign of the divisor.
    EXPECT_EQ(text(op(KO_BINARY_OP_FLOOR_DIVIDE, a, b)), "-129");
    EXPECT_EQ(text(op(KO_BINARY_OP_MODULO, a, b)), "8589934585");
    EXPECT_EQ(text(op(KO_BINARY_OP_MODULO, b, a)), "-1090921693191");
    // Negative operands act as two's complement with endless sign bits. The low 40 bits of -2^40 -
    // 7 are 2^40 - 7.
    EXPECT_EQ(text(op(KO_BINARY_OP_AND, a, I(0xffffffffffll))), "1099511627769");
    EXPECT_EQ(text(op(KO_BINARY_OP_RSHIFT, a, KO_OBJ_NEW_SMALL_INT(100))), "-1");
    // The shift count is itself a big int. A right shift by more bits than the number has still
    // has an answer: -1 for a negative value, because the shift rounds down.
    EXPECT_EQ(text(op(KO_BINARY_OP_RSHIFT, a, I(1ll << 40))), "-1");
    EXPECT_EQ(text(op(KO_BINARY_OP_LSHIFT, b, KO_OBJ_NEW_SMALL_INT(10))), "8796093022208");
    // 3^41 does not fit in 64 bits, and the odd exponent keeps the minus sign.
    EXPECT_EQ(text(op(KO_BINARY_OP_POWER, I(-3), KO_OBJ_NEW_SMALL_INT(41))), "-36472996377170786403");
    EXPECT_EQ(op(KO_BINARY_OP_LESS, a, b), ko_const_true);
    EXPECT_EQ(op(KO_BINARY_OP_EQUAL, b, I(1ll << 33)), ko_const_true);
    EXPECT_EQ(op(KO_BINARY_OP_MORE_EQUAL, a, b), ko_const_false);
    // In-place and reflected forms.
    EXPECT_EQ(text(op(KO_BINARY_OP_INPLACE_SUBTRACT, b, KO_OBJ_NEW_SMALL_INT(1))), "8589934591");
    // In the reflected form the first object is the right-hand operand, so this computes 1 - b.
    EXPECT_EQ(text(op(KO_BINARY_OP_REVERSE_SUBTRACT, b, KO_OBJ_NEW_SMALL_INT(1))), "-8589934591");
    // divmod gives a tuple.
    ko_obj_t t = op(KO_BINARY_OP_DIVMOD, a, KO_OBJ_NEW_SMALL_INT(10));
    size_t n;
    ko_obj_t *items;
    ko_obj_tuple_get(t, &n, &items);
    ASSERT_EQ(n, 2u);
    // `items` points inside the tuple, which the collector does not count as a reference to
    // it: take the values out before anything allocates.
    ko_obj_t quotient = items[0], remainder = items[1];
    EXPECT_EQ(text(quotient), "-109951162779");
    EXPECT_EQ(text(remainder), "7");
    // True division is correctly rounded even for operands beyond the float range.
    ko_obj_t big = op(KO_BINARY_OP_POWER, KO_OBJ_NEW_SMALL_INT(10), KO_OBJ_NEW_SMALL_INT(50));
    ko_obj_t big2 = op(KO_BINARY_OP_POWER, KO_OBJ_NEW_SMALL_INT(10), KO_OBJ_NEW_SMALL_INT(49));
    // (Results compare as value words, which keep 22 bits of the mantissa.)
    EXPECT_EQ(op(KO_BINARY_OP_TRUE_DIVIDE, big, big2), ko_obj_new_float(10.0f));
    EXPECT_EQ(op(KO_BINARY_OP_TRUE_DIVIDE, I(1ll << 40), I(3ll << 40)), ko_obj_new_float(1.0f / 3.0f));
    EXPECT_EQ(op(KO_BINARY_OP_TRUE_DIVIDE, I(-(1ll << 50)), I(1ll << 10)), ko_obj_new_float(-1099511627776.0f));
    // Negative exponents give floats; bools count as 0 and 1.
    EXPECT_EQ(ko_obj_float_get(op(KO_BINARY_OP_POWER, I(1ll << 40), KO_OBJ_NEW_SMALL_INT(-1))), 1.0f / 1099511627776.0f);
    EXPECT_EQ(text(op(KO_BINARY_OP_ADD, I(1ll << 40), ko_const_true)), "1099511627777");
    // A kept result does not hold on to the room its computation needed.
    ko_obj_t a2000 = op(KO_BINARY_OP_POWER, KO_OBJ_NEW_SMALL_INT(7), KO_OBJ_NEW_SMALL_INT(1500));
    ko_obj_t a1000 = op(KO_BINARY_OP_ADD, op(KO_BINARY_OP_POWER, KO_OBJ_NEW_SMALL_INT(3), KO_OBJ_NEW_SMALL_INT(1000)),
                        KO_OBJ_NEW_SMALL_INT(1));
    ko_obj_t rem_obj = op(KO_BINARY_OP_MODULO, a2000, a1000);
    // The cast below reads the fields of a heap object. A small int has no such object behind it,
    // so the test must stop here if the result is small.
    ASSERT_FALSE(KO_OBJ_IS_SMALL_INT(rem_obj));
    const mpz_t *rem = &((ko_obj_int_t *)KO_OBJ_TO_PTR(rem_obj))->mpz;
    EXPECT_GT(rem->len, 90u);
    // The dividend is more than two and a half times as long as the modulus. A result that had
    // kept the dividend's storage would exceed this limit by far.
    EXPECT_LT(rem->alloc, rem->len + 24);
    // Unsupported right operands answer NULL (the runtime raises TypeError).
    EXPECT_EQ(op(KO_BINARY_OP_ADD, I(1ll << 40), ko_const_none), KO_OBJ_NULL);
    // Here the right operand is an int, so it is the operator that has no meaning for ints.
    EXPECT_EQ(op(KO_BINARY_OP_MAT_MULTIPLY, I(1ll << 40), I(2)), KO_OBJ_NULL);
}

TEST_F(ObjInt, Errors) {
    ko_obj_t big = I(1ll << 40);
    // `raised` runs the lambda and returns the exception as "Type: message", or an empty string
    // when nothing was raised.
    EXPECT_EQ(raised([&] { op(KO_BINARY_OP_FLOOR_DIVIDE, big, KO_OBJ_NEW_SMALL_INT(0)); }),
              "ZeroDivisionError: division by zero");
    EXPECT_EQ(raised([&] { op(KO_BINARY_OP_MODULO, big, KO_OBJ_NEW_SMALL_INT(0)); }), "ZeroDivisionError: division by zero");
    EXPECT_EQ(raised([&] { op(KO_BINARY_OP_TRUE_DIVIDE, big, KO_OBJ_NEW_SMALL_INT(0)); }),
              "ZeroDivisionError: division by zero");
    EXPECT_EQ(raised([&] { op(KO_BINARY_OP_LSHIFT, big, KO_OBJ_NEW_SMALL_INT(-1)); }), "ValueError: negative shift count");
    // The sign of the count is looked at before its size: a negative count too large for a machine
    // word is still reported as negative.
    EXPECT_EQ(raised([&] { op(KO_BINARY_OP_RSHIFT, big, I(-(1ll << 40))); }), "ValueError: negative shift count");
    // A left shift needs its count as a machine word, since the result grows with it. The right
    // shift by 2^40 in the previous test has no such limit.
    EXPECT_EQ(raised([&] { op(KO_BINARY_OP_LSHIFT, KO_OBJ_NEW_SMALL_INT(1), I(1ll << 40)); }),
              "OverflowError: overflow converting long int to machine word");
    // The checked conversion accepts signed 32-bit values: 2^31 is the first one refused and 2^31
    // - 1 passes.
    EXPECT_EQ(raised([&] { ko_obj_int_get_checked(I(1ll << 31)); }),
              "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(raised([&] { ko_obj_int_get_checked(I((1ll << 31) - 1)); }), "");
    // The truncating conversion keeps the low 32 bits instead of raising, so 2^32 + 9 becomes 9.
    EXPECT_EQ(ko_obj_int_get_truncated(I((1ll << 32) + 9)), 9);
    EXPECT_EQ(raised([] { ko_obj_new_int_from_float(INFINITY); }), "OverflowError: can't convert inf to int");
    // The message is the same for both infinities and does not show the sign.
    EXPECT_EQ(raised([] { ko_obj_new_int_from_float(-INFINITY); }), "OverflowError: can't convert inf to int");
    EXPECT_EQ(raised([] { ko_obj_new_int_from_float(NAN); }), "ValueError: can't convert NaN to int");
}

TEST_F(ObjInt, FromFloat) {
    struct Case {
        float f;
        const char *text;
        bool small;
    };
    // Conversion drops the fraction toward zero, so -3.99 gives -3. The floats -2^30 and 2^30 are
    // both exact and fall on either side of the small-int limit. Negative zero becomes plain 0,
    // since ints have no signed zero.
    const Case cases[] = {{3.99f, "3", true},          {-3.99f, "-3", true},
                          {-1073741824.0f, "-1073741824", true}, {1073741824.0f, "1073741824", false},
                          {1e10f, "10000000000", false}, {-0.0f, "0", true}};
    for (const Case &c : cases) {
        ko_obj_t o = ko_obj_new_int_from_float(c.f);
        EXPECT_EQ(text(o), c.text);
        EXPECT_EQ(KO_OBJ_IS_SMALL_INT(o), c.small) << c.f;
    }
    // 2^40 + 1 needs 41 significant bits and a float holds 24, so the nearest float is 2^40.
    EXPECT_EQ(ko_obj_int_as_float_impl(I((1ll << 40) + 1)), 1099511627776.0f);
}

TEST_F(ObjInt, Formatted) {
    struct Case {
        long long v;
        int base;
        const char *prefix;
        char base_char, comma;
        const char *text;
    };
    // The sign comes before the prefix, and `base_char` sets the case of the digits above 9.
    // Separators stand every three digits in decimal and every four in hexadecimal: 0x12345
    // becomes 1_2345.
    const Case cases[] = {
        {0, 10, nullptr, 'a', 0, "0"},
        {-42, 10, nullptr, 'a', 0, "-42"},
        {1234567, 10, nullptr, 'a', ',', "1,234,567"},
        {-1234567, 10, nullptr, 'a', '_', "-1_234_567"},
        {255, 16, "0x", 'a', 0, "0xff"},
        {-255, 16, "0X", 'A', 0, "-0XFF"},
        {0x12345, 16, nullptr, 'a', '_', "1_2345"},
        {5, 2, "0b", 'a', 0, "0b101"},
        {-(1ll << 30), 2, nullptr, 'a', 0, "-1000000000000000000000000000000"},
        {(1ll << 40) + 1, 10, nullptr, 'a', ',', "1,099,511,627,777"},
        {-(1ll << 40), 16, "0x", 'a', '_', "-0x100_0000_0000"},
        {1ll << 40, 8, "0o", 'a', 0, "0o20000000000000"},
    };
    for (const Case &c : cases) {
        // Each value is formatted twice, with 4 and with 64 bytes offered, to go through both the
        // heap path and the caller's buffer.
        for (size_t size : {(size_t)4, (size_t)64}) {
            char stack_buf[64];
            char *buf = stack_buf;
            // The formatter may overwrite the size when it allocates, so it gets a copy and `size`
            // still tells which round this is.
            size_t buf_size = size;
            size_t len;
            char *s = ko_obj_int_formatted(&buf, &buf_size, &len, I(c.v), c.base, c.prefix, c.base_char, c.comma);
            EXPECT_EQ(std::string(s, len), c.text);
            EXPECT_EQ(s[len], 0);
            if (buf != stack_buf) {
                EXPECT_GE(buf_size, len + 1);
                m_free(buf);
            } else {
                // Staying in the caller's buffer is expected with 64 bytes alone. Even "0", which
                // needs two bytes, must move to the heap when 4 are offered, so the choice rests
                // on an estimate and not on the final length.
                EXPECT_EQ(size, 64u);
            }
        }
    }
}

TEST_F(ObjInt, Bytes) {
    uint8_t buf[8];
    // With the flag false the lowest byte comes first. -2 in three bytes is 0xfffffe, so the bytes
    // are fe, ff, ff, and the upper ones come from sign extension.
    EXPECT_TRUE(ko_obj_int_to_bytes_impl(I(-2), false, 3, buf));
    EXPECT_EQ(buf[0], 0xfe);
    EXPECT_EQ(buf[1], 0xff);
    EXPECT_EQ(buf[2], 0xff);
    const uint8_t be[] = {1, 0, 0, 0, 0, 0, 0, 0};
    // The same bytes give 2^56 when the first is the highest and 1 when it is the lowest. A length
    // of zero gives 0.
    EXPECT_EQ(text(ko_obj_int_from_bytes_impl(true, 8, be)), "72057594037927936");
    EXPECT_EQ(text(ko_obj_int_from_bytes_impl(false, 8, be)), "1");
    EXPECT_EQ(text(ko_obj_int_from_bytes_impl(false, 0, be)), "0");
    const uint8_t ff[] = {0xff, 0xff, 0xff, 0xff, 0xff};
    // The bytes are read as unsigned, so three 0xff bytes give 2^24 - 1 and not -1. The length
    // argument limits how much of the array is used.
    EXPECT_EQ(text(ko_obj_int_from_bytes_impl(true, 3, ff)), "16777215");
    EXPECT_EQ(text(ko_obj_int_from_bytes_impl(true, 5, ff)), "1099511627775");
}

TEST_F(ObjInt, ParseInteger) {
    struct Case {
        const char *text;
        int base;
        const char *value;  // nullptr: ValueError
    };
    // Base 0 takes the base from the prefix. In base 16 the b of "0b101" is a digit, so the value
    // is 0xb101 = 45313. A leading zero is refused in base 0 unless all digits are zero: "00"
    // passes and "010" does not, though base 10 accepts it.
    const Case cases[] = {
        {"0x10", 0, "16"},    {"0x10", 16, "16"},  {"0X1f", 0, "31"},      {"0o17", 0, "15"},
        {"0b101", 0, "5"},    {"0b101", 16, "45313"}, {"  -1_000  ", 10, "-1000"}, {"+7", 0, "7"},
        {"0", 0, "0"},        {"00", 0, "0"},      {"0_0", 0, "0"},        {"010", 0, nullptr},
        {"010", 10, "10"},    {"", 10, nullptr},   {" ", 0, nullptr},      {"0x", 0, nullptr},
        {"12a", 10, nullptr}, {"zz", 36, "1295"},  {"-", 10, nullptr},     {"1 2", 10, nullptr},
        {"1_000_000_000_000_000_000", 10, "1000000000000000000"},
        {"-1073741824", 10, "-1073741824"}, {"1073741824", 10, "1073741824"},
        {"1073741823", 10, "1073741823"}, {"ffffffffffffffffffff", 16, "1208925819614629174706175"},
    };
    for (const Case &c : cases) {
        ko_obj_t r = KO_OBJ_NULL;
        std::string err = raised([&] { r = ko_parse_num_integer(c.text, strlen(c.text), c.base, nullptr); });
        if (c.value == nullptr) {
            // Only the type name is compared here; the full messages are checked after the loop.
            EXPECT_EQ(err.substr(0, 10), "ValueError") << c.text;
        } else {
            ASSERT_EQ(err, "") << c.text;
            EXPECT_EQ(text(r), c.value) << c.text;
            long long v = strtoll(c.value, nullptr, 10);
            // Longer texts are skipped because `strtoll` cannot hold values such as 2^80 - 1. For
            // the rest, the result must be a small int exactly when it lies in the small range.
            if (strlen(c.value) < 19) {
                EXPECT_EQ(KO_OBJ_IS_SMALL_INT(r), v >= -(1ll << 30) && v < (1ll << 30)) << c.text;
            }
        }
    }
    EXPECT_EQ(raised([] { ko_parse_num_integer("010", 3, 0, nullptr); }),
              "ValueError: invalid syntax for integer with base 0");
    EXPECT_EQ(raised([] { ko_parse_num_integer("9", 1, 8, nullptr); }),
              "ValueError: invalid syntax for integer with base 8");
    // Apart from 0, bases from 2 to 36 are valid, so 1 and 37 test the values just outside each
    // end.
    EXPECT_EQ(raised([] { ko_parse_num_integer("1", 1, 37, nullptr); }), "ValueError: base must be 2-36");
    EXPECT_EQ(raised([] { ko_parse_num_integer("1", 1, 1, nullptr); }), "ValueError: base must be 2-36");
}

TEST_F(ObjInt, ParseDecimal) {
    struct Case {
        const char *text;
        bool allow_imag, force_complex;
        float real, imag;  // imag NAN: a float result
        bool ok;
    };
    // An exponent needs digits after it, and spaces are accepted around the number but not inside
    // it. A sum must be the real part followed by the imaginary one, so "1+2" and "1j+2" are
    // refused. With `force_complex`, a plain "3" gives 3+0j.
    const Case cases[] = {
        {"  1_000.5  ", false, false, 1000.5f, NAN, true},
        {"Infinity", false, false, INFINITY, NAN, true},
        {"-inf", false, false, -INFINITY, NAN, true},
        {"1e", false, false, 0, NAN, false},
        {"1e+", false, false, 0, NAN, false},
        {".", false, false, 0, NAN, false},
        {"e5", false, false, 0, NAN, false},
        {"1 2", false, false, 0, NAN, false},
        {"1+2j", true, true, 1, 2, true},
        {"-1.5-2.5j", true, true, -1.5f, -2.5f, true},
        {"2j", true, false, 0, 2, true},
        {"j", true, true, 0, 1, true},
        {"3", true, true, 3, 0, true},
        {"1 + 2j", true, true, 0, 0, false},
        {"1 +2j", true, true, 0, 0, false},
        {"1+2", true, true, 0, 0, false},
        {"1j+2", true, true, 0, 0, false},
    };
    for (const Case &c : cases) {
        ko_obj_t r = KO_OBJ_NULL;
        std::string err =
            raised([&] { r = ko_parse_num_decimal(c.text, strlen(c.text), c.allow_imag, c.force_complex, nullptr); });
        if (!c.ok) {
            EXPECT_EQ(err, "ValueError: invalid syntax for number") << c.text;
            continue;
        }
        ASSERT_EQ(err, "") << c.text;
        // NAN in `imag` marks a case whose result must be a float object. Any other value there
        // means a complex object is expected.
        if (std::isnan(c.imag)) {
            ASSERT_TRUE(ko_obj_is_float(r)) << c.text;
            EXPECT_EQ(ko_obj_float_get(r), c.real) << c.text;
        } else {
            ASSERT_TRUE(ko_obj_is_type(r, &ko_type_complex)) << c.text;
            float re, im;
            ko_obj_complex_get(r, &re, &im);
            EXPECT_EQ(re, c.real) << c.text;
            EXPECT_EQ(im, c.imag) << c.text;
        }
    }
    // The sign of -0 and -nan is kept until the value word folds every NaN.
    ko_obj_t z = ko_parse_num_decimal("-0", 2, false, false, nullptr);
    // -0.0 compares equal to 0.0, so an equality check could not see a lost sign.
    EXPECT_TRUE(std::signbit(ko_obj_float_get(z)));
    EXPECT_TRUE(std::isnan(ko_obj_float_get(ko_parse_num_decimal("-nan", 4, false, false, nullptr))));
}

TEST_F(ObjInt, FloatAndComplexOperators) {
    auto F = [](float f) { return ko_obj_new_float(f); };
    auto V = [](ko_obj_t o) { return ko_obj_float_get(o); };
    // -7.5 / 2 is -3.75, whose floor is -4, and the remainder is -7.5 + 8 = 0.5. With 7.5 and -2
    // the floor is also -4, which leaves 7.5 - 8 = -0.5, again with the divisor's sign.
    EXPECT_EQ(V(ko_obj_float_binary_op(KO_BINARY_OP_FLOOR_DIVIDE, -7.5f, F(2))), -4.0f);
    EXPECT_EQ(V(ko_obj_float_binary_op(KO_BINARY_OP_MODULO, -7.5f, F(2))), 0.5f);
    EXPECT_EQ(V(ko_obj_float_binary_op(KO_BINARY_OP_MODULO, 7.5f, F(-2))), -0.5f);
    ko_obj_t dm = ko_obj_float_binary_op(KO_BINARY_OP_DIVMOD, -0.0f, F(1));
    size_t n;
    ko_obj_t *items;
    ko_obj_tuple_get(dm, &n, &items);
    EXPECT_TRUE(std::signbit(V(items[0])));
    EXPECT_EQ(V(items[1]), 0.0f);
    // Neighbouring floats near 2^40 are 131072 apart, so the sum and the literal both round to
    // 2^40.
    EXPECT_EQ(V(ko_obj_float_binary_op(KO_BINARY_OP_ADD, 1.5f, I(1ll << 40))), 1099511627777.5f);
    EXPECT_EQ(ko_obj_float_binary_op(KO_BINARY_OP_EQUAL, 2.0f, KO_OBJ_NEW_SMALL_INT(2)), ko_const_true);
    EXPECT_EQ(ko_obj_float_binary_op(KO_BINARY_OP_EQUAL, NAN, F(NAN)), ko_const_false);
    EXPECT_EQ(ko_obj_float_binary_op(KO_BINARY_OP_ADD, 1.0f, ko_const_none), KO_OBJ_NULL);
    // Big ints and floats compare exactly, in both directions.
    ko_obj_t p40 = I(1ll << 40), p40_1 = I((1ll << 40) + 1);
    float f40 = 1099511627776.0f;
    EXPECT_EQ(ko_obj_int_binary_op(KO_BINARY_OP_EQUAL, p40, F(f40)), ko_const_true);
    EXPECT_EQ(ko_obj_int_binary_op(KO_BINARY_OP_EQUAL, p40_1, F(f40)), ko_const_false);
    EXPECT_EQ(ko_obj_int_binary_op(KO_BINARY_OP_MORE, p40_1, F(f40)), ko_const_true);
    EXPECT_EQ(ko_obj_float_binary_op(KO_BINARY_OP_LESS, f40, p40_1), ko_const_true);
    EXPECT_EQ(ko_obj_float_binary_op(KO_BINARY_OP_MORE_EQUAL, f40, p40), ko_const_true);
    EXPECT_EQ(ko_obj_float_binary_op(KO_BINARY_OP_NOT_EQUAL, f40, p40_1), ko_const_true);
    EXPECT_EQ(ko_obj_int_binary_op(KO_BINARY_OP_LESS, I(-(1ll << 40)), F(-f40)), ko_const_false);
    EXPECT_EQ(ko_obj_int_binary_op(KO_BINARY_OP_LESS_EQUAL, I(-(1ll << 40)), F(-f40)), ko_const_true);
    EXPECT_EQ(ko_obj_int_binary_op(KO_BINARY_OP_LESS, I(-(1ll << 40) - 1), F(-f40)), ko_const_true);
    EXPECT_EQ(ko_obj_int_binary_op(KO_BINARY_OP_LESS, p40, F(INFINITY)), ko_const_true);
    EXPECT_EQ(ko_obj_int_binary_op(KO_BINARY_OP_MORE, p40, F(-INFINITY)), ko_const_true);
    // NaN is unordered: equality and the ordering tests are false, and only "not equal" is true.
    EXPECT_EQ(ko_obj_int_binary_op(KO_BINARY_OP_EQUAL, p40, F(NAN)), ko_const_false);
    EXPECT_EQ(ko_obj_int_binary_op(KO_BINARY_OP_NOT_EQUAL, p40, F(NAN)), ko_const_true);
    EXPECT_EQ(ko_obj_float_binary_op(KO_BINARY_OP_LESS_EQUAL, NAN, p40), ko_const_false);
    EXPECT_EQ(raised([&] { ko_obj_float_binary_op(KO_BINARY_OP_POWER, 0.0f, F(-1)); }),
              "ZeroDivisionError: division by zero");
    EXPECT_EQ(raised([&] { ko_obj_float_binary_op(KO_BINARY_OP_MODULO, 1.0f, F(0)); }),
              "ZeroDivisionError: division by zero");
    // A negative base with a fractional exponent gives a complex number.
    ko_obj_t c = ko_obj_float_binary_op(KO_BINARY_OP_POWER, -8.0f, F(1.0f / 3.0f));
    ASSERT_TRUE(ko_obj_is_type(c, &ko_type_complex));
    float re, im;
    ko_obj_complex_get(c, &re, &im);
    EXPECT_NEAR(re, 1.0f, 1e-5f);
    EXPECT_NEAR(im, 1.7320508f, 1e-5f);
    // Complex division and its errors.
    ko_obj_complex_get(ko_obj_complex_binary_op(KO_BINARY_OP_TRUE_DIVIDE, 3, 4, ko_obj_new_complex(0, 1)), &re, &im);
    EXPECT_EQ(re, 4.0f);
    EXPECT_EQ(im, -3.0f);
    EXPECT_EQ(raised([&] { ko_obj_complex_binary_op(KO_BINARY_OP_TRUE_DIVIDE, 1, 1, KO_OBJ_NEW_SMALL_INT(0)); }),
              "ZeroDivisionError: complex divide by zero");
    EXPECT_EQ(raised([&] { ko_obj_complex_binary_op(KO_BINARY_OP_FLOOR_DIVIDE, 1, 2, KO_OBJ_NEW_SMALL_INT(1)); }),
              "TypeError: can't truncate-divide a complex number");
    EXPECT_EQ(raised([&] { ko_obj_complex_binary_op(KO_BINARY_OP_POWER, 0, 0, ko_obj_new_complex(-1, 0)); }),
              "ZeroDivisionError: 0.0 to a complex power");
    // Zero to the power zero is 1, while the negative exponent above raises.
    ko_obj_complex_get(ko_obj_complex_binary_op(KO_BINARY_OP_POWER, 0, 0, KO_OBJ_NEW_SMALL_INT(0)), &re, &im);
    EXPECT_EQ(re, 1.0f);
    EXPECT_EQ(im, 0.0f);
}

// Every allocation of a big-int computation failing in turn (Karatsuba products, the
// Newton-reciprocal division, divide-and-conquer text in both directions): only MemoryError
// comes out, and the heap stays consistent.
TEST_F(ObjInt, AllocationFailuresRaiseMemoryError) {
    bool completed = false;
    size_t n = 1;
    // Round n makes the n-th allocation fail. The first round that raises nothing had fewer than n
    // allocations to make, so every one has been covered and the loop ends. The limit of 2000
    // stops a computation that never completes.
    for (; n < 2000 && !completed; ++n) {
        gc_fail_after(n);
        bool same = false;
        std::string err = raised([&] {
            // 7^1000 has about 2800 bits and its product with b about 1691 decimal digits, enough
            // to reach the algorithms for large operands.
            ko_obj_t a = op(KO_BINARY_OP_POWER, KO_OBJ_NEW_SMALL_INT(7), KO_OBJ_NEW_SMALL_INT(1000));
            ko_obj_t b = op(KO_BINARY_OP_ADD, a, KO_OBJ_NEW_SMALL_INT(12345));
            ko_obj_t p = op(KO_BINARY_OP_MULTIPLY, a, b);
            ko_obj_t q = op(KO_BINARY_OP_FLOOR_DIVIDE, p, a);
            char stack_buf[16];
            char *buf = stack_buf;
            size_t size = sizeof(stack_buf), len;
            char *s = ko_obj_int_formatted(&buf, &size, &len, p, 10, nullptr, 'a', 0);
            ko_obj_t back = ko_parse_num_integer(s, len, 10, nullptr);
            // Two round trips check the values: the text of p must parse back to p, and p divided
            // by a must give b.
            same = op(KO_BINARY_OP_EQUAL, back, p) == ko_const_true && op(KO_BINARY_OP_EQUAL, q, b) == ko_const_true;
            if (buf != stack_buf) {
                m_free(buf);
            }
        });
        // Zero turns the forced failure off, so that it cannot strike in the checks below.
        gc_fail_after(0);
        // `rfind` with position 0 is a prefix test, so the message after the type name may vary.
        ASSERT_TRUE(err.empty() || err.rfind("MemoryError", 0) == 0) << "failing allocation " << n << ": " << err;
        ASSERT_EQ(gc_check(), nullptr) << n;
        if (err.empty()) {
            EXPECT_TRUE(same);
            completed = true;
        }
    }
    EXPECT_TRUE(completed);
    // The loop adds one to `n` after the completing round as well, so passing this means at least
    // 19 rounds ended in a failure.
    EXPECT_GT(n, 20u);  // the computation makes many allocations, each of which failed once
}

}  // namespace
