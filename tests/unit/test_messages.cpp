// Compressed message texts: every message of the build decodes to its source text (with
// "\n" as "\r\n"), and KO_ERROR_TEXT is a constant usable in read-only tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "py/errtext.h"
#include "py/qstr.h"

namespace {

std::string expected_text(const char *source) {
    std::string out;
    for (const char *p = source; *p; ++p) {
        if (*p == '\n') {
            out += '\r';
        }
        out += *p;
    }
    return out;
}

std::string decoded(ko_rom_error_text_t msg) {
    size_t n = decompress_length(msg);
    // Guard bytes after the buffer catch a decoder that writes past the stored length.
    char buf[256 + 8];
    memset(buf, 0x5a, sizeof(buf));
    decompress(msg, buf);
    for (size_t i = n; i < sizeof(buf); ++i) {
        EXPECT_EQ((unsigned char)buf[i], 0x5a) << "write past the end";
    }
    EXPECT_EQ(buf[n - 1], '\0');
    return std::string(buf, strlen(buf));
}

// Used by the tests below; the generator collects them from this file like any other.
const ko_rom_error_text_t rom_table[] = {
    KO_ERROR_TEXT("first line\nsecond line\n"),
    KO_ERROR_TEXT("joined " "from three " "literals"),
    KO_ERROR_TEXT("caf\xc3\xa9 \xc3\xbf"),
};
constexpr ko_rom_error_text_t constant_text = KO_ERROR_TEXT("first line\nsecond line\n");
static_assert(constant_text == KO_ERROR_TEXT("first line\nsecond line\n"), "one text, one place");

TEST(Messages, EveryMessageDecodesToItsSourceText) {
    ASSERT_GT(KO_ERRTEXT_COUNT, 3);
    for (const ko_errtext_index_entry_t &e : ko_errtext_index) {
        ko_rom_error_text_t msg = &ko_errtext_pool[e.offset];
        std::string want = expected_text(e.text);
        EXPECT_EQ(decompress_length(msg), want.size() + 1) << e.text;
        EXPECT_EQ(decoded(msg), want) << e.text;
    }
}

TEST(Messages, IndexIsSortedByHashAndHashesMatch) {
    for (size_t i = 0; i < KO_ERRTEXT_COUNT; ++i) {
        uint32_t h = 2166136261u;
        for (const char *p = ko_errtext_index[i].text; *p; ++p) {
            h = (h ^ (uint8_t)*p) * 16777619u;
        }
        EXPECT_EQ(h, ko_errtext_index[i].hash) << ko_errtext_index[i].text;
        if (i > 0) {
            EXPECT_LE(ko_errtext_index[i - 1].hash, ko_errtext_index[i].hash);
        }
    }
}

TEST(Messages, SomeMessagesUseInternedStringReferences) {
    // Long identifiers that are interned anyway are cheaper as an 11-bit reference.
    size_t with_refs = 0;
    for (const ko_errtext_index_entry_t &e : ko_errtext_index) {
        with_refs += e.qstr_refs != 0;
    }
    EXPECT_GT(with_refs, 0u);
    EXPECT_EQ(decoded(KO_ERROR_TEXT("can't set __qualname__ or __module__ here")),
              "can't set __qualname__ or __module__ here");
}

TEST(Messages, NewlinesBecomeCarriageReturnLineFeed) {
    EXPECT_EQ(decoded(rom_table[0]), "first line\r\nsecond line\r\n");
    EXPECT_EQ(decoded(constant_text), "first line\r\nsecond line\r\n");
}

TEST(Messages, AdjacentLiteralsAreOneMessage) {
    EXPECT_EQ(decoded(rom_table[1]), "joined from three literals");
}

TEST(Messages, CodePointsAbove218AreUtf8) {
    EXPECT_EQ(decoded(rom_table[2]), "caf\xc3\xa9 \xc3\xbf");
    EXPECT_EQ(decompress_length(rom_table[2]), 9u);
}

TEST(Messages, SameTextSamePlace) {
    EXPECT_EQ(KO_ERROR_TEXT("name too long"), KO_ERROR_TEXT("name too long"));
    EXPECT_NE(rom_table[0], rom_table[1]);
}

}  // namespace
