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

// Messages of the firmware with the features the tests below look at (the pool holds the
// firmware's messages only, so tests use those).
const ko_rom_error_text_t rom_table[] = {
    KO_ERROR_TEXT("\nSee the Fernwick web site for guides, libraries and project news.\n"),
    KO_ERROR_TEXT("Object has been deinitialized and can no longer be used. "
                  "Create a new object."),
};
constexpr ko_rom_error_text_t constant_text = KO_ERROR_TEXT("\nSee the Fernwick web site for guides, libraries and "
                                                            "project news.\n");
static_assert(constant_text == KO_ERROR_TEXT("\nSee the Fernwick web site for guides, libraries and project news.\n"),
              "one text, one place");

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
    EXPECT_EQ(decoded(KO_ERROR_TEXT("__init__() should return None, not '%s'")),
              "__init__() should return None, not '%s'");
}

TEST(Messages, NewlinesBecomeCarriageReturnLineFeed) {
    const char *want = "\r\nSee the Fernwick web site for guides, libraries and project news.\r\n";
    EXPECT_EQ(decoded(rom_table[0]), want);
    EXPECT_EQ(decoded(constant_text), want);
}

TEST(Messages, AdjacentLiteralsAreOneMessage) {
    EXPECT_EQ(decoded(rom_table[1]), "Object has been deinitialized and can no longer be used. Create a new object.");
    EXPECT_EQ(rom_table[1], KO_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}

TEST(Messages, SameTextSamePlace) {
    EXPECT_EQ(KO_ERROR_TEXT("name too long"), KO_ERROR_TEXT("name too long"));
    EXPECT_NE(rom_table[0], rom_table[1]);
}

}  // namespace
