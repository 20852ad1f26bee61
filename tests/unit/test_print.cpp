// The printf engine and padding, printed into a fixed buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "py/print.h"

namespace {

// A print target that collects output in a fixed buffer. The embedded print holds this object's
// own address, so a copied sink would still write into the original. A case's output has to stay
// under 256 bytes, because one byte goes to the terminator.
struct BufferSink {
    char text[256];
    size_t len = 0;
    ko_print_t print;

    BufferSink() : print{this, &BufferSink::write} { text[0] = 0; }
    // Static so that it fits the callback type; the sink comes back through data. Chunks are
    // appended at len, which does not count the terminator rewritten after each one.
    static void write(void *data, const char *str, size_t len) {
        BufferSink *self = static_cast<BufferSink *>(data);
        memcpy(self->text + self->len, str, len);
        self->len += len;
        self->text[self->len] = 0;
    }
    std::string str() const { return std::string(text, len); }
};

// Formats into a fresh sink and also checks that the returned count equals the bytes delivered, so
// each directive tested through here covers both. EXPECT rather than ASSERT, since ASSERT cannot
// be used in a function that returns a value.
template <typename... Args>
std::string printf_to_string(const char *fmt, Args... args) {
    BufferSink sink;
    int n = ko_printf(&sink.print, fmt, args...);
    EXPECT_EQ((size_t)n, sink.len) << "byte count for " << fmt;
    return sink.str();
}

TEST(Printf, IntegerDirectives) {
    EXPECT_EQ(printf_to_string("%5d", 42), "   42");
    EXPECT_EQ(printf_to_string("%-5d|", 42), "42   |");
    // The sign counts towards the width and comes before the zeros: one sign, two zeros and two
    // digits make five.
    EXPECT_EQ(printf_to_string("%05d", -42), "-0042");
    EXPECT_EQ(printf_to_string("%+d %+d", 7, -7), "+7 -7");
    EXPECT_EQ(printf_to_string("% d", 7), " 7");
    // The smallest 32-bit int has no positive counterpart in its type, so plain negation before
    // converting the digits would overflow.
    EXPECT_EQ(printf_to_string("%d", (int)0x80000000), "-2147483648");
    EXPECT_EQ(printf_to_string("%u", 4294967295u), "4294967295");
    EXPECT_EQ(printf_to_string("%x %X", 0xbeefu, 0xbeefu), "beef BEEF");
    EXPECT_EQ(printf_to_string("%08x", 0x1fu), "0000001f");
    EXPECT_EQ(printf_to_string("%ld", 123), "123");
    EXPECT_EQ(printf_to_string("%p", (void *)0x1234), "0x1234");
    // The capital form changes the digits only; the prefix keeps its small x.
    EXPECT_EQ(printf_to_string("%P", (void *)0xabcd), "0xABCD");
}

TEST(Printf, TextDirectives) {
    EXPECT_EQ(printf_to_string("%.3s", "abcdef"), "abc");
    EXPECT_EQ(printf_to_string("%s", (const char *)nullptr), "(null)");
    EXPECT_EQ(printf_to_string("[%6s]", "ab"), "[    ab]");
    EXPECT_EQ(printf_to_string("[%-6s]", "ab"), "[ab    ]");
    EXPECT_EQ(printf_to_string("%.*s", 2, "abcdef"), "ab");
    // Unlike standard C, where a negative precision argument counts as absent and would print abc,
    // here it prints nothing.
    EXPECT_EQ(printf_to_string("%.*s", -3, "abc"), "");
    EXPECT_EQ(printf_to_string("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(printf_to_string("%b %b", 0, 5), "false true");
    EXPECT_EQ(printf_to_string("100%%"), "100%");
    EXPECT_EQ(printf_to_string(""), "");
}

TEST(Printf, InternedNames) {
    EXPECT_EQ(printf_to_string("<%q>", (qstr)KO_QSTR_append), "<append>");
    EXPECT_EQ(printf_to_string("%.2q", (qstr)KO_QSTR_append), "ap");
    EXPECT_EQ(printf_to_string("%q", (qstr)KO_QSTR_), "");
    EXPECT_EQ(printf_to_string("%8q|", (qstr)KO_QSTR_len), "     len|");
}

TEST(Printf, CompressedMessages) {
    EXPECT_EQ(printf_to_string("%S", KO_ERROR_TEXT("division by zero")), "division by zero");
    // Precision counts characters of the decoded message: the first eight are "division", then the
    // literal follows.
    EXPECT_EQ(printf_to_string("%.8S!", KO_ERROR_TEXT("division by zero")), "division!");
}

// One call of ko_print_strn. The width is a minimum, so longer text comes out whole, and flags of
// 0 put the fill on the left.
struct PadCase {
    const char *text;
    unsigned flags;
    char fill;
    int width;
    const char *expected;
};

TEST(PrintStrn, Padding) {
    // The separator character itself travels in the flag bits from PF_FLAG_SEP_POS up. In the
    // cases below, commas group digits by three and underscores by four.
    const unsigned comma = (unsigned)',' << PF_FLAG_SEP_POS;
    const unsigned underscore = (unsigned)'_' << PF_FLAG_SEP_POS;
    // Centring puts the odd column on the right: 3 letters in width 8 leave 5, split 2 and 3.
    // Grouped zeros may exceed the width: "1,234" in 8 columns would become ",001,234", so one
    // more zero is added and 9 characters come out.
    const PadCase cases[] = {
        {"abc", PF_FLAG_CENTER_ADJUST, ' ', 8, "  abc   "},
        {"abc", PF_FLAG_CENTER_ADJUST, '*', 7, "**abc**"},
        {"abc", PF_FLAG_LEFT_ADJUST, '-', 5, "abc--"},
        {"abc", 0, ' ', 2, "abc"},
        {"abc", 0, ' ', 20, "                 abc"},
        {"42", 0, '0', 20, "00000000000000000042"},
        {"", 0, 'x', 3, "xxx"},
        // Zero padding of grouped digits keeps the separators in place and never starts
        // with a separator.
        {"1,234", comma, '0', 8, "0,001,234"},
        {"1,234", comma, '0', 7, "001,234"},
        {"1,234", comma, '0', 6, "01,234"},
        {"1,234", comma, '0', 9, "0,001,234"},
        {"1,234", comma, '0', 12, "0,000,001,234"},
        {"1_2345", underscore, '0', 10, "0_0001_2345"},
        {"1_2345", underscore, '0', 9, "0001_2345"},
    };
    for (const PadCase &c : cases) {
        BufferSink sink;
        int n = ko_print_strn(&sink.print, c.text, strlen(c.text), c.flags, c.fill, c.width);
        EXPECT_EQ(sink.str(), c.expected) << c.text << " width " << c.width;
        EXPECT_EQ((size_t)n, sink.len);
    }
}

TEST(PrintStr, EmptyWritesNothing) {
    int calls = 0;
    // Counts calls, not bytes, because a zero-length write would leave a byte count unchanged and
    // go unnoticed.
    ko_print_t counting = {&calls, [](void *data, const char *, size_t) { ++*static_cast<int *>(data); }};
    EXPECT_EQ(ko_print_str(&counting, ""), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ko_print_str(&counting, "x"), 1);
    EXPECT_EQ(calls, 1);
}

}  // namespace
