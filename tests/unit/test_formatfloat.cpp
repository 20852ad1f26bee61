// Float formatting and decimal parsing: a table of the texts the formatter must produce,
// and a sweep over random floats checking that repr text reads back as the same value word
// with at most nine significant digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "py/formatfloat.h"
#include "py/parsenum.h"

namespace {

// The value as it is after a trip through the value word (two low mantissa bits refilled).
float stored(float f) {
    return ko_obj_float_get(ko_obj_new_float(f));
}

// With sign left at 0 a non-negative value gets no leading character; '+' and ' ' are the other
// choices used here. The value goes through stored() first, so the text expected is that of the
// float a value word really holds.
std::string fmt(float f, char style, int prec, char sign = 0) {
    char buf[40];
    // The formatter is told 33 bytes while the array has 40, so a small overrun stays inside buf
    // and shows up as a length mismatch.
    int n = ko_format_float(stored(f), buf, 33, style, prec, sign);
    EXPECT_EQ((size_t)n, strlen(buf));
    return std::string(buf, (size_t)n);
}

// A prec of -1 asks for the default of six digits, as in 1.5 with 'f' giving "1.500000".
// KO_FLOAT_REPR_PREC asks for the shortest text that reads back.
struct FormatCase {
    float value;
    char style;
    int prec;
    const char *text;
};

// The rows pin the switch between plain and exponent form: repr keeps 1e15 plain and turns to an
// exponent at 1e16, while 'g' with default precision does so at 1e6. Upper-case styles also change
// inf and nan to upper case.
const FormatCase kFormatCases[] = {
    // repr (general style, shortest text that reads back)
    {0.1f, 'g', KO_FLOAT_REPR_PREC, "0.1"},
    {1.0f, 'g', KO_FLOAT_REPR_PREC, "1"},
    {1e16f, 'g', KO_FLOAT_REPR_PREC, "1e+16"},
    {1e15f, 'g', KO_FLOAT_REPR_PREC, "1000000000000000"},
    {0.0001f, 'g', KO_FLOAT_REPR_PREC, "0.0001"},
    {0.00001f, 'g', KO_FLOAT_REPR_PREC, "1e-05"},
    {-0.0f, 'g', KO_FLOAT_REPR_PREC, "-0"},
    {INFINITY, 'g', KO_FLOAT_REPR_PREC, "inf"},
    {-INFINITY, 'g', KO_FLOAT_REPR_PREC, "-inf"},
    {NAN, 'g', KO_FLOAT_REPR_PREC, "nan"},
    {0.3f, 'g', KO_FLOAT_REPR_PREC, "0.3"},
    {1.5f, 'g', KO_FLOAT_REPR_PREC, "1.5"},
    {-2.5f, 'g', KO_FLOAT_REPR_PREC, "-2.5"},
    {100.0f, 'g', KO_FLOAT_REPR_PREC, "100"},
    {1e-10f, 'g', KO_FLOAT_REPR_PREC, "1e-10"},
    {5e-5f, 'g', KO_FLOAT_REPR_PREC, "5e-05"},
    {1e30f, 'g', KO_FLOAT_REPR_PREC, "1e+30"},
    {123456.0f, 'g', KO_FLOAT_REPR_PREC, "123456"},
    {1234567.0f, 'g', KO_FLOAT_REPR_PREC, "1234567"},
    {0.001234f, 'g', KO_FLOAT_REPR_PREC, "0.001234"},
    // exponent style
    {0.0f, 'e', -1, "0.000000e+00"},
    {1.5f, 'e', -1, "1.500000e+00"},
    {123456.0f, 'E', 2, "1.23E+05"},
    {1e-10f, 'e', 3, "1.000e-10"},
    {-0.5f, 'e', 0, "-5e-01"},
    // general style
    {1e6f, 'g', -1, "1e+06"},
    {123456.0f, 'g', -1, "123456"},
    {1234567.0f, 'g', -1, "1.23457e+06"},
    {0.0001f, 'g', -1, "0.0001"},
    {0.00001f, 'G', -1, "1E-05"},
    {3.14159265f, 'g', -1, "3.14159"},
    {9.999999f, 'g', -1, "10"},
    {0.5f, 'g', 0, "0.5"},
    // fixed style
    {1.5f, 'f', -1, "1.500000"},
    {3.14159265f, 'f', 2, "3.14"},
    {0.05f, 'f', 3, "0.050"},
    {0.001f, 'f', 2, "0.00"},
    {0.0001234f, 'f', 6, "0.000123"},
    {0.999f, 'f', 2, "1.00"},
    {9.999f, 'f', 2, "10.00"},
    {123456.0f, 'f', 1, "123456.0"},
    {1.5f, 'f', 10, "1.5000000000"},
    {5.0f, 'f', 0, "5"},
    {2.5f, 'f', 0, "2"},  // halfway: the even digit
    {3.5f, 'f', 0, "4"},
    {0.125f, 'f', 2, "0.12"},
    {0.375f, 'f', 2, "0.38"},
    {-0.0f, 'F', 1, "-0.0"},
    {INFINITY, 'F', -1, "INF"},
    {NAN, 'E', -1, "NAN"},
};

TEST(FormatFloat, Table) {
    for (const FormatCase &c : kFormatCases) {
        EXPECT_EQ(fmt(c.value, c.style, c.prec), c.text) << c.value << " %" << c.style << " prec " << c.prec;
    }
}

// The sign character applies to values without a minus sign, NaN included; a negative value keeps
// its '-'.
TEST(FormatFloat, SignCharacter) {
    EXPECT_EQ(fmt(1.5f, 'g', -1, '+'), "+1.5");
    EXPECT_EQ(fmt(1.5f, 'g', -1, ' '), " 1.5");
    EXPECT_EQ(fmt(-1.5f, 'g', -1, '+'), "-1.5");
    EXPECT_EQ(fmt(NAN, 'g', -1, '+'), "+nan");
}

TEST(FormatFloat, ReprReadsBackAsTheSameWord) {
    std::mt19937 g(42);
    int checked = 0;
    for (int i = 0; i < 100000; ++i) {
        // Raw bit patterns spread the exponents evenly over the whole range. About one in 256 is
        // an infinity or NaN and is skipped, some 390 of the 100000, so the final count stays well
        // above 90000.
        uint32_t bits = g();
        float f;
        memcpy(&f, &bits, sizeof(f));
        if (!std::isfinite(f)) {
            continue;
        }
        float w = stored(f);
        char buf[40];
        int n = ko_format_float(w, buf, 33, 'g', KO_FLOAT_REPR_PREC, 0);
        ASSERT_LT(n, 33);
        float back;
        // The parser is given the digits without the minus sign, and the sign is put back on the
        // result below. For "-0" that gives -0.0 again.
        const char *start = buf[0] == '-' ? buf + 1 : buf;
        const char *end = ko_parse_float_internal(start, strlen(start), &back);
        ASSERT_NE(end, nullptr) << buf;
        ASSERT_EQ(*end, 0) << buf;
        if (buf[0] == '-') {
            back = -back;
        }
        // Comparing words instead of floats also tells -0.0 from 0.0, which compare equal as
        // floats.
        ASSERT_EQ(ko_obj_new_float(back), ko_obj_new_float(w)) << buf << " for " << w;
        // At most nine significant digits (zeros at either end do not count).
        std::string ds;
        for (const char *p = start; *p && *p != 'e'; ++p) {
            if (*p >= '0' && *p <= '9') {
                ds += *p;
            }
        }
        size_t first = ds.find_first_not_of('0'), last = ds.find_last_not_of('0');
        // The text "0.001234" gives ds "0001234", first 3 and last 6, hence 4 digits. A zero has
        // no nonzero digit and counts as 0.
        int digits = first == std::string::npos ? 0 : (int)(last - first + 1);
        ASSERT_LE(digits, 9) << buf;
        ++checked;
    }
    EXPECT_GT(checked, 90000);
}

TEST(ParseFloat, Internal) {
    struct Case {
        const char *text;
        float value;
        size_t consumed;
    };
    const Case cases[] = {
        {"0.1", 0.1f, 3},      {"1_000.5", 1000.5f, 7}, {"1e3", 1000.0f, 3},  {"2.5E-3", 0.0025f, 6},
        {".5", 0.5f, 2},       {"5.", 5.0f, 2},         {"1e+2x", 100.0f, 4}, {"123abc", 123.0f, 3},
        {"0000.000", 0, 8},    {"3.4028235e38", 3.4028235e38f, 12},
        {"1e39", INFINITY, 4}, {"1e-50", 0, 5},         {".", 0, 0},          {"", 0, 0},
    };
    for (const Case &c : cases) {
        // Starting from -1 exposes a parser that returns without writing its result, since "" and
        // "." must store 0.
        float v = -1;
        const char *end = ko_parse_float_internal(c.text, strlen(c.text), &v);
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ((size_t)(end - c.text), c.consumed) << c.text;
        EXPECT_EQ(ko_obj_new_float(v), ko_obj_new_float(c.value)) << c.text << " gave " << v;
    }
    // An exponent without digits is an error.
    float v;
    // Missing exponent digits give null, unlike text without any number, which gives the start
    // pointer and consumes nothing.
    for (const char *text : {"1e", "1e+", "1E-", "2.5e x"}) {
        EXPECT_EQ(ko_parse_float_internal(text, strlen(text), &v), nullptr) << text;
    }
}

// The second argument is a power of ten, so 3 and 2 give 300. A zero stays zero for a large
// exponent, and 1e39 lies beyond the largest finite float, about 3.4e38, so it becomes infinity.
TEST(ParseFloat, DecimalExp) {
    EXPECT_EQ(ko_decimal_exp(1.0f, 0), 1.0f);
    EXPECT_EQ(ko_decimal_exp(0.0f, 30), 0.0f);
    EXPECT_EQ(ko_decimal_exp(3.0f, 2), 300.0f);
    EXPECT_EQ(ko_decimal_exp(12345.0f, -3), 12.345f);  // exact division by 5^3
    EXPECT_EQ(ko_decimal_exp(1.0f, 10), 1e10f);
    EXPECT_TRUE(std::isinf(ko_decimal_exp(1.0f, 39)));
}

}  // namespace
