// Character classes against the C library's "C" locale classification, and the UTF-8
// helpers on a table of byte strings.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "py/unicode.h"

namespace {

TEST(Unicode, AsciiClassesMatchTheCLocale) {
    for (int c = 0; c < 128; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(unichar_isspace(c), isspace(c) != 0);
        EXPECT_EQ(unichar_isalpha(c), isalpha(c) != 0);
        EXPECT_EQ(unichar_isdigit(c), isdigit(c) != 0);
        EXPECT_EQ(unichar_isxdigit(c), isxdigit(c) != 0);
        EXPECT_EQ(unichar_isupper(c), isupper(c) != 0);
        EXPECT_EQ(unichar_islower(c), islower(c) != 0);
        EXPECT_EQ(unichar_isprint(c), isprint(c) != 0);
        EXPECT_EQ(unichar_isalnum(c), isalnum(c) != 0);
        EXPECT_EQ(unichar_isident(c), isalnum(c) != 0 || c == '_');
        EXPECT_EQ(unichar_tolower(c), (unichar)tolower(c));
        EXPECT_EQ(unichar_toupper(c), (unichar)toupper(c));
    }
}

TEST(Unicode, CodesAbove127HaveNoClass) {
    const unichar codes[] = {0x80, 0xa0, 0xc0, 0xe9, 0xff, 0x100, 0x3b1, 0x391, 0xffff, 0x10ffff, 0xffffffff};
    for (unichar c : codes) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(unichar_isspace(c) || unichar_isalpha(c) || unichar_isdigit(c) || unichar_isxdigit(c) ||
                     unichar_isupper(c) || unichar_islower(c) || unichar_isprint(c) || unichar_isident(c));
        EXPECT_EQ(unichar_tolower(c), c);
        EXPECT_EQ(unichar_toupper(c), c);
    }
}

TEST(Unicode, HexDigitValues) {
    const char *digits = "0123456789abcdefABCDEF";
    const unsigned values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < strlen(digits); ++i) {
        EXPECT_EQ(unichar_xdigit_value((uint8_t)digits[i]), values[i]) << digits[i];
    }
}

struct Utf8Case {
    const char *bytes;
    size_t len;
    bool valid;
    size_t chars;       // characters (non-continuation bytes)
    unichar first;      // code point of the first character (valid cases)
    size_t first_len;   // its byte length
};

// Lengths are given explicitly so that embedded NULs and truncated sequences are exact.
const Utf8Case utf8_cases[] = {
    {"", 0, true, 0, 0, 0},
    {"a", 1, true, 1, 'a', 1},
    {"\x00z", 2, true, 2, 0, 1},
    {"\xc3\xa9t\xc3\xa9", 5, true, 3, 0xe9, 2},
    {"\xe2\x82\xac", 3, true, 1, 0x20ac, 3},
    {"\xf0\x9f\x98\x80!", 5, true, 2, 0x1f600, 4},
    {"\xf4\x8f\xbf\xbf", 4, true, 1, 0x10ffff, 4},
    {"\xc0\x80", 2, true, 1, 0, 2},        // overlong forms are accepted
    {"\xed\xa0\x80", 3, true, 1, 0xd800, 3},  // so are surrogates
    {"\x80", 1, false, 0, 0, 0},           // continuation without a lead
    {"a\xbf", 2, false, 1, 'a', 1},
    {"\xc3", 1, false, 1, 0, 0},           // cut off at the end
    {"\xe2\x82", 2, false, 1, 0, 0},
    {"\xf0\x9f\x98", 3, false, 1, 0, 0},
    {"\xc3t", 2, false, 2, 0, 0},          // lead followed by a non-continuation byte
    {"\xe2\x82z", 3, false, 2, 0, 0},
    {"\xf8\x88\x80\x80\x80", 5, false, 1, 0, 0},  // 0xF8 and above are never lead bytes
    {"\xff", 1, false, 1, 0, 0},
};

TEST(Unicode, Utf8CheckAndCount) {
    for (const Utf8Case &c : utf8_cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes, c.len)));
        const uint8_t *p = (const uint8_t *)c.bytes;
        EXPECT_EQ(utf8_check(p, c.len), c.valid);
        EXPECT_EQ(utf8_charlen(p, c.len), c.chars);
        EXPECT_EQ(utf8_ptr_to_index(p, p + c.len), c.chars);
        if (c.valid && c.len > 0) {
            EXPECT_EQ(utf8_get_char(p), c.first);
            EXPECT_EQ(utf8_next_char(p), p + c.first_len);
            EXPECT_EQ(utf8_prev_char(p + c.first_len, p), p);
        }
    }
}

TEST(Unicode, WalkForwardAndBack) {
    // a, e-acute, euro, grinning face, z
    const uint8_t text[] = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";
    const unichar expect[] = {'a', 0xe9, 0x20ac, 0x1f600, 'z'};
    const uint8_t *end = text + sizeof(text) - 1;
    const uint8_t *p = text;
    for (unichar e : expect) {
        ASSERT_LT(p, end);
        EXPECT_EQ(utf8_get_char(p), e);
        p = utf8_next_char(p);
    }
    EXPECT_EQ(p, end);
    for (size_t i = KO_ARRAY_SIZE(expect); i > 0; --i) {
        p = utf8_prev_char(p, text);
        EXPECT_EQ(utf8_get_char(p), expect[i - 1]);
    }
    EXPECT_EQ(p, text);
    EXPECT_EQ(utf8_prev_char(text, text), text);
}

}  // namespace
