// The line editor's cursor arithmetic over UTF-8: where the cursor lands in bytes, how many
// terminal columns each move writes, what the line holds after edits, and when a redraw must
// erase a tail (fewer characters, not fewer bytes). Keys are fed straight to
// readline_process_char; what it writes is read back from standard output.
#include <gtest/gtest.h>

#include <string>

#include "runtime_fixture.h"
#include "stdout_capture.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "shared/readline/readline.h"

namespace {

const std::string LEFT = "\x1b[D", RIGHT = "\x1b[C", HOME = "\x1b[H", END = "\x1b[F", DEL = "\x1b[3~", BS = "\x7f";
const std::string UP = "\x1b[A", DOWN = "\x1b[B";

// a, e-acute (2 bytes), euro sign (3 bytes), a 4-byte emoji: 4 characters, 10 bytes.
const std::string MIXED = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";

class Readline : public RuntimeFixture {
protected:
    // The line being edited. The collector sees its buffer only through a vstr_t on the C
    // stack, so each test keeps its own there and hands it to start().
    vstr_t *line = nullptr;

    void SetUp() override {
        RuntimeFixture::SetUp();
        readline_init0();
    }

    void start(vstr_t *on_stack) {
        line = on_stack;
        vstr_init(line, 32);
        captured_stdout([this] { readline_init(line, ""); });
    }

    // Feeds keys; returns what the editor wrote.
    std::string keys(const std::string &k) {
        return captured_stdout([&] {
            for (unsigned char c : k) {
                EXPECT_EQ(readline_process_char(c), -1) << "byte " << (int)c;
            }
        });
    }
    std::string text() const { return std::string(line->buf, line->len); }
    size_t cursor() const { return readline_state()->cursor_pos; }
};

TEST_F(Readline, MovesStepOverWholeCharacters) {
    vstr_t edited;
    start(&edited);
    EXPECT_EQ(keys(MIXED), MIXED);
    // Left from the end: each step one terminal column, the cursor on a character boundary.
    const struct {
        size_t at;
        const char *written;
    } lefts[] = {{6, "\b"}, {3, "\b"}, {1, "\b"}, {0, "\b"}, {0, ""}};
    for (const auto &l : lefts) {
        EXPECT_EQ(keys(LEFT), l.written);
        EXPECT_EQ(cursor(), l.at);
    }
    // Right writes the whole character it steps over.
    EXPECT_EQ(keys(RIGHT), "a");
    EXPECT_EQ(keys(RIGHT), "\xc3\xa9");
    EXPECT_EQ(cursor(), 3u);
    EXPECT_EQ(keys(END), "\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(cursor(), 10u);
    EXPECT_EQ(keys(RIGHT), "");
}

TEST_F(Readline, HomeCountsColumnsNotBytes) {
    vstr_t edited;
    start(&edited);
    keys(MIXED);
    EXPECT_EQ(keys(HOME), "\b\b\b\b");            // 4 characters, 10 bytes
    keys(END + "x");
    EXPECT_EQ(keys(HOME), "\x1b[5D");             // beyond four columns: one sequence
}

TEST_F(Readline, EditsRemoveAndRedrawWholeCharacters) {
    vstr_t edited;
    start(&edited);
    keys(MIXED);
    EXPECT_EQ(keys(BS), "\b\x1b[K");               // the emoji, four bytes, one column
    EXPECT_EQ(text(), "a\xc3\xa9\xe2\x82\xac");
    EXPECT_EQ(keys(HOME + RIGHT), "\b\b\ba");
    EXPECT_EQ(keys(DEL), "\x1b[K\xe2\x82\xac\b");  // e-acute goes, the euro sign is redrawn
    EXPECT_EQ(text(), "a\xe2\x82\xac");
    EXPECT_EQ(keys("\xc3\xb1"), "\xc3\xb1\xe2\x82\xac\b");  // insert before a 3-byte character
    EXPECT_EQ(text(), "a\xc3\xb1\xe2\x82\xac");
    EXPECT_EQ(cursor(), 3u);
    EXPECT_EQ(keys(BS), "\b\x1b[K\xe2\x82\xac\b");
    EXPECT_EQ(text(), "a\xe2\x82\xac");
}

TEST_F(Readline, CharactersAreDrawnWhenComplete) {
    vstr_t edited;
    start(&edited);
    EXPECT_EQ(keys("\xe2"), "");
    EXPECT_EQ(keys("\x82"), "");
    EXPECT_EQ(cursor(), 0u);
    EXPECT_EQ(keys("\xac"), "\xe2\x82\xac");
    EXPECT_EQ(cursor(), 3u);
    // Cut short by another key: the unfinished character is dropped, the key still acts.
    EXPECT_EQ(keys("\xf0\x9f" + LEFT), "\b");
    EXPECT_EQ(text(), "\xe2\x82\xac");
    EXPECT_EQ(cursor(), 0u);
}

TEST_F(Readline, IllFormedBytesNeverEnterTheLine) {
    vstr_t edited;
    start(&edited);
    const char *bad[] = {
        "\x80", "\xbf",            // continuation bytes without a lead
        "\xc0\xaf", "\xc1\x81",    // overlong two-byte forms
        "\xe0\x80\xaf",            // overlong three-byte form
        "\xed\xa0\x80",            // a surrogate
        "\xf4\x90\x80\x80",        // above U+10FFFF
        "\xf5\x80\x80\x80", "\xff", "\xfe",
    };
    for (const char *b : bad) {
        EXPECT_EQ(keys(std::string(b) + "x"), "x") << "bytes of " << b;
    }
    EXPECT_EQ(text(), std::string(sizeof(bad) / sizeof(bad[0]), 'x'));
}

TEST_F(Readline, RedrawErasesOnlyWhenCharactersWereLost) {
    vstr_t edited;
    start(&edited);
    // History entries with more bytes but fewer characters, and the reverse.
    readline_push_history("abcd");                 // 4 bytes, 4 characters
    readline_push_history("\xc3\xa9\xc3\xa9\xc3\xa9");  // 6 bytes, 3 characters
    EXPECT_EQ(keys(UP), "\xc3\xa9\xc3\xa9\xc3\xa9");
    EXPECT_EQ(keys(UP), "\b\b\babcd");             // more characters: no erase
    EXPECT_EQ(keys(DOWN), "\b\b\b\b\x1b[K\xc3\xa9\xc3\xa9\xc3\xa9");  // fewer: erase the tail
    EXPECT_EQ(cursor(), 6u);
}

TEST_F(Readline, HistoryKeepsEightDistinctLines) {
    vstr_t edited;
    start(&edited);
    for (int i = 0; i < 10; ++i) {
        readline_push_history(std::to_string(i).c_str());
        readline_push_history(std::to_string(i).c_str());  // a repeat is not recorded
    }
    readline_push_history("");
    std::string seen;
    for (int i = 0; i < 9; ++i) {
        keys(UP);
        seen += text() + ",";
    }
    EXPECT_EQ(seen, "9,8,7,6,5,4,3,2,2,");
}

// The heap is full while keys arrive (gc_lock makes every allocation fail). A typed character
// that finds no room refuses the whole line: a bell, the text dropped, every byte up to Enter
// ignored, and Enter raising MemoryError with the line as it was before. An extra that finds
// no room (a history entry, indentation) rings the bell and leaves the line as it was.
struct FullHeapCase {
    const char *name;
    std::string before;    // the line's text before this line (earlier lines of a statement)
    std::string typed;     // keys with room, which fill the 32-byte buffer
    std::string history;   // pushed while there is room, if not empty
    std::string full;      // keys on the full heap, Enter excluded
    std::string written;   // what the editor writes for them
    std::string text;      // the line after them
    bool refused;          // Enter raises MemoryError
};

class ReadlineFullHeap : public Readline {
protected:
    // Feeds a key; -2 when it raised MemoryError.
    int key_caught(char c) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            int r = readline_process_char((unsigned char)c);
            nlr_pop();
            return r;
        }
        EXPECT_TRUE(ko_obj_exception_match(KO_OBJ_FROM_PTR(nlr.ret_val), &ko_type_MemoryError));
        return -2;
    }
};

TEST_F(ReadlineFullHeap, LinesAreRefusedWholeAndExtrasSkipped) {
    const std::string filler(31, 'x');
    const FullHeapCase cases[] = {
        {"typed past the buffer", "", filler, "", "yz", "y\a", "", true},
        {"a character cut short by the lead byte", "", filler, "", "\xc3\xa9q", "\a", "", true},
        {"the earlier lines stay", "x = (\n", std::string(20, 'x'), "", "yyyyyyy", "yyyyyy\a", "x = (\n", true},
        {"a recalled entry that does not fit", "", "ab", std::string(40, 'h'), UP, "\a", "ab", false},
        {"indentation that does not fit", "", std::string(30, 'x') + " ", "", "\t", "\a",
         std::string(30, 'x') + " ", false},
    };
    for (const FullHeapCase &c : cases) {
        SCOPED_TRACE(c.name);
        readline_init0();
        vstr_t edited;
        line = &edited;
        vstr_init(line, 32);
        vstr_add_strn(line, c.before.data(), c.before.size());
        captured_stdout([this] { readline_init(line, ""); });
        if (!c.history.empty()) {
            readline_push_history(c.history.c_str());
        }
        keys(c.typed);
        gc_lock();
        std::string written = captured_stdout([&] {
            for (char k : c.full) {
                EXPECT_EQ(key_caught(k), -1);
            }
        });
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(readline_state()->line_refused, c.refused);
        int r = 0;
        captured_stdout([&] { r = key_caught('\r'); });
        EXPECT_EQ(r, c.refused ? -2 : 0);
        EXPECT_EQ(text(), c.refused ? c.before : c.text);
        gc_unlock();
        vstr_clear(line);
    }
}

TEST_F(ReadlineFullHeap, CtrlCEndsARefusedLineAndTheNextLineHasRoomAgain) {
    vstr_t edited;
    start(&edited);
    keys(std::string(32, 'x'));
    gc_lock();
    EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(key_caught('y'), -1); }), "\a");
    gc_unlock();
    // Memory is back, but the refused line stays refused to its end.
    EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(key_caught('z'), -1); }), "");
    EXPECT_EQ(key_caught(3), 3);
    EXPECT_EQ(text(), "");
    captured_stdout([this] { readline_init(line, ""); });
    EXPECT_FALSE(readline_state()->line_refused);
    const std::string longer(100, 'w');
    EXPECT_EQ(keys(longer), longer);
    EXPECT_EQ(text(), longer);
}

}  // namespace
