// Pure helpers of the str/bytes implementation: format-spec parsing, byte search, character
// indexing of UTF-8 text and the quoting used by repr and JSON.
#include <gtest/gtest.h>

#include <string>

#include "py/objstr.h"
#include "py/print.h"

namespace {

// ---------------------------------------------------------------------------
// Format specs.

struct SpecCase {
    const char *spec;
    // Rows with false stop here. Their remaining fields are zeroed by the initialiser and are not
    // compared.
    bool ok;
    // A 0 in these characters means that the spec did not give one.
    char fill, align, sign;
    bool alternate, zero;
    char grouping;
    // Absent is -1 because 0 is a real value: "00" sets the zero flag and a width of 0, and ".0e"
    // asks for a precision of 0.
    int width, precision;
    char type;
};

// A leading 0 depends on what follows. In "0=+8.3f" an align character comes second, so the 0 is
// the fill and the zero flag stays false; in "05" it is the flag and 5 is the width. "99999999999"
// is rejected as a width beyond a 32-bit int.
const SpecCase kSpecCases[] = {
    {"", true, 0, 0, 0, false, false, 0, -1, -1, 0},
    {"d", true, 0, 0, 0, false, false, 0, -1, -1, 'd'},
    {">10", true, 0, '>', 0, false, false, 0, 10, -1, 0},
    {"*^7", true, '*', '^', 0, false, false, 0, 7, -1, 0},
    {"<", true, 0, '<', 0, false, false, 0, -1, -1, 0},
    {"<<", true, '<', '<', 0, false, false, 0, -1, -1, 0},  // a fill that is itself an align char
    {"0=+8.3f", true, '0', '=', '+', false, false, 0, 8, 3, 'f'},
    {"+#010x", true, 0, 0, '+', true, true, 0, 10, -1, 'x'},
    {"05", true, 0, 0, 0, false, true, 0, 5, -1, 0},
    {"00", true, 0, 0, 0, false, true, 0, 0, -1, 0},
    {" ,d", true, 0, 0, ' ', false, false, ',', -1, -1, 'd'},
    {"_b", true, 0, 0, 0, false, false, '_', -1, -1, 'b'},
    {"12,.2%", true, 0, 0, 0, false, false, ',', 12, 2, '%'},
    {".0e", true, 0, 0, 0, false, false, 0, -1, 0, 'e'},
    {"-", true, 0, 0, '-', false, false, 0, -1, -1, 0},
    {"x<", true, 'x', '<', 0, false, false, 0, -1, -1, 0},
    // Left-over characters, a bare point, an unknown type.
    {"10q", false},
    {".", false},
    {".f", false},
    {"dd", false},
    {"z", false},
    {"<+#0,5.2fx", false},
    {"99999999999", false},
};

TEST(FormatSpec, ParsesTable) {
    for (const SpecCase &c : kSpecCases) {
        SCOPED_TRACE(c.spec);
        ko_format_spec_t spec;
        bool ok = ko_format_spec_parse(c.spec, strlen(c.spec), &spec);
        // A wrong verdict ends the whole test, because the field checks below make sense only for
        // a spec that was parsed as expected.
        ASSERT_EQ(ok, c.ok);
        if (!ok) {
            continue;
        }
        EXPECT_EQ(spec.fill, c.fill);
        EXPECT_EQ(spec.align, c.align);
        EXPECT_EQ(spec.sign, c.sign);
        EXPECT_EQ(spec.alternate, c.alternate);
        EXPECT_EQ(spec.zero, c.zero);
        EXPECT_EQ(spec.grouping, c.grouping);
        EXPECT_EQ(spec.width, c.width);
        EXPECT_EQ(spec.precision, c.precision);
        EXPECT_EQ(spec.type, c.type);
    }
}

TEST(FormatSpec, EveryPresentationTypeIsAccepted) {
    for (const char *t = "bcdeEfFgGnosxX%"; *t; ++t) {
        ko_format_spec_t spec;
        // The length of 1 is what isolates a single type, since the rest of the list follows it in
        // memory. A parser that read on to the terminator would find left-over characters and
        // fail.
        ASSERT_TRUE(ko_format_spec_parse(t, 1, &spec)) << *t;
        EXPECT_EQ(spec.type, *t);
    }
}

// ---------------------------------------------------------------------------
// Byte search.

struct FindCase {
    std::string hay;
    std::string needle;
    // 1 looks for the first match and -1 for the last: "aa" in "aaaa" is at 0 or at 2. An empty
    // needle matches at the near end, so in "hello" it gives 0 or 5.
    int direction;
    int expect;  // offset, or -1 for not found
};

const FindCase kFindCases[] = {
    {"hello", "l", 1, 2},    {"hello", "l", -1, 3},   {"hello", "lo", 1, 3},  {"hello", "hello", -1, 0},
    {"hello", "", 1, 0},     {"hello", "", -1, 5},    {"", "", 1, 0},         {"", "a", 1, -1},
    {"ab", "abc", 1, -1},    {"ab", "abc", -1, -1},   {"aaaa", "aa", 1, 0},   {"aaaa", "aa", -1, 2},
    {"abcabc", "cab", 1, 2}, {"abcabd", "abd", 1, 3}, {"xyz", "q", -1, -1},
    {std::string("a\0b", 3), std::string("\0", 1), 1, 1},  // by length, not by C string
};

TEST(FindSubbytes, Table) {
    for (const FindCase &c : kFindCases) {
        SCOPED_TRACE(c.hay + " / " + c.needle);
        const uint8_t *h = (const uint8_t *)c.hay.data();
        const uint8_t *p =
            find_subbytes(h, c.hay.size(), (const uint8_t *)c.needle.data(), c.needle.size(), c.direction);
        // The null check comes first, as subtracting h is meaningful only for a pointer into the
        // haystack.
        EXPECT_EQ(p == nullptr ? -1 : (int)(p - h), c.expect);
    }
}

// ---------------------------------------------------------------------------
// Character positions in UTF-8 text.

TEST(StrIndex, CountsCharactersBothWays) {
    // a (1 byte), é (2), 中 (3), 😀 (4), z (1)
    const char *text = "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80z";
    const uint8_t *s = (const uint8_t *)text;
    size_t len = strlen(text);
    // Byte offsets where the characters start, each being the sum of the sizes before it: 0, 1,
    // 1+2, 3+3, 6+4.
    const int offsets[] = {0, 1, 3, 6, 10};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(str_index_to_ptr(&ko_type_str, s, len, KO_OBJ_NEW_SMALL_INT(i), false) - s, offsets[i]) << i;
        // The text has five characters, so i - 5 names the same one from the end: for i = 3, index
        // -2 must also give offset 6.
        EXPECT_EQ(str_index_to_ptr(&ko_type_str, s, len, KO_OBJ_NEW_SMALL_INT(i - 5), false) - s, offsets[i])
            << i - 5;
    }
}

TEST(StrIndex, SliceBoundsClamp) {
    const char *text = "\xc3\xa9t\xc3\xa9";  // été
    const uint8_t *s = (const uint8_t *)text;
    size_t len = strlen(text);
    // The final argument selects slice bounds, where the character count itself is valid and maps
    // to the end, byte 2+1+2 = 5. Larger and very negative positions clamp to 5 and 0.
    EXPECT_EQ(str_index_to_ptr(&ko_type_str, s, len, KO_OBJ_NEW_SMALL_INT(3), true) - s, 5);
    EXPECT_EQ(str_index_to_ptr(&ko_type_str, s, len, KO_OBJ_NEW_SMALL_INT(100), true) - s, 5);
    EXPECT_EQ(str_index_to_ptr(&ko_type_str, s, len, KO_OBJ_NEW_SMALL_INT(-100), true) - s, 0);
    EXPECT_EQ(str_index_to_ptr(&ko_type_str, s, len, KO_OBJ_NEW_SMALL_INT(-1), true) - s, 3);
    // True acts as position 1, which is just after the two-byte first character.
    EXPECT_EQ(str_index_to_ptr(&ko_type_str, s, len, ko_const_true, true) - s, 2);
}

// ---------------------------------------------------------------------------
// Quoting.

void append_to_string(void *data, const char *str, size_t len) {
    ((std::string *)data)->append(str, len);
}

std::string quoted(const char *text, size_t len, bool is_bytes) {
    std::string out;
    // The printer keeps a pointer to out, so both must live until printing ends. The callback
    // appends, so output may arrive in several pieces.
    ko_print_t print = {&out, append_to_string};
    ko_str_print_quoted(&print, (const uint8_t *)text, len, is_bytes);
    return out;
}

std::string json(const char *text, size_t len) {
    std::string out;
    ko_print_t print = {&out, append_to_string};
    ko_str_print_json(&print, (const uint8_t *)text, len);
    return out;
}

TEST(StrQuote, AsciiRepr) {
    // Single quotes are the default. Double quotes appear only when the text has a single quote
    // and no double quote; with both present, the single quote is escaped.
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"abc", "'abc'"},
        {"it's", "\"it's\""},
        {"a'b\"c", "'a\\'b\"c'"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"back\\slash", "'back\\\\slash'"},
        {"\n\r\t", "'\\n\\r\\t'"},
        {"\x01\x1f\x7f", "'\\x01\\x1f\\x7f'"},
        {"", "''"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(quoted(c.in, strlen(c.in), false), c.out) << c.in;
    }
}

TEST(StrQuote, BytesEscapeEveryNonPrintableByte) {
    // The literal is split because a following "a" would be read as another hex digit of \xff. The
    // explicit length of 4 keeps the leading zero byte.
    EXPECT_EQ(quoted("\x00\xff" "a'", 4, true), "\"\\x00\\xffa'\"");
    EXPECT_EQ(quoted("\xc3\xa9", 2, true), "'\\xc3\\xa9'");
    EXPECT_EQ(quoted("\t", 1, true), "'\\t'");
}

TEST(StrQuote, Json) {
    EXPECT_EQ(json("a\"b\\c", 5), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(json("\n\r\t\x01", 4), "\"\\n\\r\\t\\u0001\"");
    // The length counts bytes: five ASCII characters plus two for é, which passes through
    // unescaped.
    EXPECT_EQ(json("it's \xc3\xa9", 7), "\"it's \xc3\xa9\"");
}

}  // namespace
