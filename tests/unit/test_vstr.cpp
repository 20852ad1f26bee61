// Growable byte strings.
#include <gtest/gtest.h>

#include <string>

#include "exception_text.h"
#include "heap_fixture.h"
#include "py/vstr.h"

namespace {

// Checks the growable byte string through its buffer, length and capacity: growth, inserting and
// cutting, UTF-8 appending, printing into it and refusals. Most tests initialise a vstr, change
// it, compare its contents and clear it. Errors arrive as raised exceptions, which catch_exception
// turns into a type and message to compare.
class VstrTest : public HeapFixture {};

// Uses `len`, not a terminator, since the buffer need not be null-terminated.
std::string text(vstr_t *v) { return std::string(v->buf, v->len); }

TEST_F(VstrTest, ZeroSizedStillHasOneByteAndGrowsWithSlack) {
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_EQ(v.alloc, 1u);
    vstr_add_byte(&v, 'a');
    EXPECT_EQ(v.alloc, 1u);
    vstr_add_byte(&v, 'b');  // 1-byte full buffer + 1 byte: ((1 + 1 + 16) & ~7) + 8
    EXPECT_EQ(v.alloc, 24u);
    EXPECT_EQ(text(&v), "ab");
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);
}

TEST_F(VstrTest, AddInsertAndCut) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "hello");
    // Only the first 6 bytes are taken, so the exclamation marks are left out.
    vstr_add_strn(&v, " world!!", 6);
    EXPECT_EQ(text(&v), "hello world");
    vstr_ins_byte(&v, 0, '>');
    vstr_ins_byte(&v, 1000, '<');  // beyond the end inserts at the end
    vstr_ins_char(&v, 1, 0x141);   // only the low byte
    EXPECT_EQ(text(&v), std::string(">") + '\x41' + "hello world<");
    vstr_cut_out_bytes(&v, 0, 2);
    EXPECT_EQ(text(&v), "hello world<");
    vstr_cut_out_bytes(&v, 5, 100);  // runs past the end: truncates
    EXPECT_EQ(text(&v), "hello");
    vstr_cut_out_bytes(&v, 50, 1);  // past the end: nothing
    vstr_cut_out_bytes(&v, 1, 3);
    EXPECT_EQ(text(&v), "ho");
    vstr_cut_tail_bytes(&v, 10);  // never below zero
    EXPECT_EQ(v.len, 0u);
    // Extends the length by 3 and returns the start of the new bytes, which the caller must fill.
    char *p = vstr_add_len(&v, 3);
    memcpy(p, "xyz", 3);
    EXPECT_STREQ(vstr_null_terminated_str(&v), "xyz");
    EXPECT_EQ(v.len, 3u);
    vstr_clear(&v);
}

TEST_F(VstrTest, AddCharEncodesUtf8) {
    vstr_t v;
    vstr_init(&v, 0);
    // One code point for each encoded length, from 1 to 4 bytes.
    for (unichar c : {0x41u, 0xe9u, 0x20acu, 0x1f600u}) {
        vstr_add_char(&v, c);
    }
    EXPECT_EQ(text(&v), "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    vstr_clear(&v);
}

TEST_F(VstrTest, NullTerminationGrowsOnlyWhenExactlyFull) {
    vstr_t v;
    vstr_init(&v, 8);
    vstr_add_strn(&v, "1234567", 7);
    // Seven bytes leave room for the terminator in 8. With the eighth byte added, the terminator
    // needs a ninth, and the buffer grows by exactly that one, without slack.
    vstr_null_terminated_str(&v);
    EXPECT_EQ(v.alloc, 8u);
    vstr_add_byte(&v, '8');
    vstr_null_terminated_str(&v);
    EXPECT_EQ(v.alloc, 9u);
    EXPECT_STREQ(v.buf, "12345678");
    vstr_clear(&v);
}

TEST_F(VstrTest, FixedBufferRefusesToGrow) {
    char buf[4];
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof(buf), buf);
    vstr_add_strn(&v, "abcd", 4);
    EXPECT_EQ(text(&v), "abcd");
    RaisedException e = catch_exception([&] { vstr_add_byte(&v, 'e'); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.type, "RuntimeError");
    EXPECT_EQ(e.message, "");
    // The terminator would be a fifth byte in a 4-byte buffer, so this raises as well.
    e = catch_exception([&] { vstr_null_terminated_str(&v); });
    EXPECT_EQ(e.type, "RuntimeError");
    vstr_clear(&v);  // never frees the caller's buffer
    EXPECT_EQ(buf[0], 'a');
}

TEST_F(VstrTest, PrintSinkAppends) {
    vstr_t v;
    ko_print_t print;
    vstr_init_print(&v, 2, &print);
    ko_printf(&print, "%s=%d;%q", "x", 42, (qstr)KO_QSTR_len);
    EXPECT_EQ(text(&v), "x=42;len");
    vstr_clear(&v);
    vstr_t *heap = vstr_new(0);
    vstr_printf(heap, "[%5s]", "ab");
    EXPECT_EQ(text(heap), "[   ab]");
    vstr_free(heap);
    vstr_free(nullptr);
}

TEST_F(VstrTest, HugeLengthIsMemoryError) {
    vstr_t v;
    // The raise leaves no buffer to release, so there is no vstr_clear.
    RaisedException e = catch_exception([&] { vstr_init_len(&v, SIZE_MAX); });
    EXPECT_EQ(e.type, "MemoryError");
}

}  // namespace
