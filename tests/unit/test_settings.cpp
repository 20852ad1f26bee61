// The settings file reader: the accepted and rejected forms as a table over text sources, the
// buffer-length rule, the typed readers and their console reports, and the file itself on a
// FAT volume mounted at "/" (missing drive, missing file, a file read in chunks).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "extmod/vfs_fat.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "runtime_fixture.h"
#include "shared/settings/settings.h"
#include "stdout_capture.h"

namespace {

// A settings source held in memory. The scanner pulls it one byte at a time through text_next, so
// a row of a table can stand in for a file and a read error can be placed at an exact offset.
struct text_source_t {
    const char *text;
    size_t len;
    size_t pos;
    // Compared with pos before the end check, so a value equal to len gives a read error where the
    // end would have been.
    size_t fail_at;  // read error at this offset (SIZE_MAX: none)
};

// Each successful call returns one byte and moves pos on. The error and end results leave pos
// alone, so a repeated call gives the same answer.
int text_next(void *ctx) {
    text_source_t *t = (text_source_t *)ctx;
    if (t->pos == t->fail_at) {
        return SETTINGS_SOURCE_ERROR;
    }
    if (t->pos >= t->len) {
        return SETTINGS_SOURCE_END;
    }
    // The cast keeps bytes from 0x80 up positive where char is signed; otherwise the 0xc3 of a
    // UTF-8 character would come back as a negative int and could be taken for one of the special
    // results.
    return (uint8_t)t->text[t->pos++];
}

// Runs one scan over text and hands back the result code, with the kept bytes copied into value
// whatever that code is. Capacity must not exceed 256, the size of the local buffer behind the
// vstr.
settings_err_t scan_text(const std::string &text, const char *key, std::string *value, bool *quoted,
                         size_t capacity = 256, size_t *length = nullptr, size_t fail_at = SIZE_MAX) {
    text_source_t t = {text.data(), text.size(), 0, fail_at};
    settings_source_t src = {text_next, &t};
    char buf[256];
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, capacity, buf);
    settings_err_t r = settings_scan(&src, key, strlen(key), &vstr, quoted, length);
    // The copy goes by vstr.len, not by a terminator, and has to happen here because buf ends with
    // this function.
    value->assign(vstr.buf, vstr.len);
    return r;
}

// One row of the table below. On rows that expect an error, value is null and quoted is not
// compared.
struct scan_case_t {
    const char *text;
    const char *key;
    settings_err_t result;
    const char *value;  // checked on SETTINGS_OK
    bool quoted;
};

const scan_case_t scan_cases[] = {
    // Bare values: up to the line's end or a comment, trailing blanks dropped.
    {"x = 12 # comment\n", "x", SETTINGS_OK, "12", false},
    {"x=value\n", "x", SETTINGS_OK, "value", false},
    {"x = a b \t\r\n", "x", SETTINGS_OK, "a b", false},
    {"x = true", "x", SETTINGS_OK, "true", false},
    {"   \t x   =   0x4000\n", "x", SETTINGS_OK, "0x4000", false},
    {"x = a\"b\n", "x", SETTINGS_OK, "a\"b", false},
    {"x = #only a comment\n", "x", SETTINGS_OK, "", false},
    {"x = \n", "x", SETTINGS_ERR_BAD_VALUE, nullptr, false},
    {"x =", "x", SETTINGS_ERR_BAD_VALUE, nullptr, false},
    {"x = \r\ny = 1\r\n", "x", SETTINGS_ERR_BAD_VALUE, nullptr, false},
    // Quoted strings and their escapes.
    {"x = \"hello world\"\n", "x", SETTINGS_OK, "hello world", true},
    {"x = \"a\\u00e9b\"\n", "x", SETTINGS_OK, "a\xc3\xa9" "b", true},
    {"x = \"\\U0001F40D\"\n", "x", SETTINGS_OK, "\xf0\x9f\x90\x8d", true},
    {"x = \"\\b\\f\\n\\r\\t\\v\"\n", "x", SETTINGS_OK, "\b\f\n\r\t\v", true},
    {"x = \"\\\"q\\\" \\\\ \\z\"\n", "x", SETTINGS_OK, "\"q\" \\ z", true},
    {"x = \"\" \n", "x", SETTINGS_OK, "", true},
    {"x = \"12\"  # after the quote\n", "x", SETTINGS_OK, "12", true},
    {"x = \"v\"", "x", SETTINGS_OK, "v", true},
    {"x = \"#not a comment\"\n", "x", SETTINGS_OK, "#not a comment", true},
    {"x = \"\\U00110000\"\n", "x", SETTINGS_ERR_UNICODE, nullptr, true},
    {"x = \"\\u00g0\"\n", "x", SETTINGS_ERR_BAD_VALUE, nullptr, true},
    {"x = \"\\u00e\"\n", "x", SETTINGS_ERR_BAD_VALUE, nullptr, true},
    {"x = \"unterminated\n\"\n", "x", SETTINGS_ERR_BAD_VALUE, nullptr, true},
    {"x = \"unterminated", "x", SETTINGS_ERR_BAD_VALUE, nullptr, true},
    {"x = \"ends in a backslash\\\n", "x", SETTINGS_ERR_BAD_VALUE, nullptr, true},
    {"x = \"v\" trailing\n", "x", SETTINGS_ERR_BAD_VALUE, nullptr, true},
    // Keys: exact bytes, the first matching line, nothing after a table header.
    {"keyx = 1\nkey = 2\n", "key", SETTINGS_OK, "2", false},
    {"key x = 1\n", "key", SETTINGS_ERR_NOT_FOUND, nullptr, false},
    {"Key = 1\n", "key", SETTINGS_ERR_NOT_FOUND, nullptr, false},
    {"# x = 1\nx = 2\n", "x", SETTINGS_OK, "2", false},
    {"x = 1\nx = 2\n", "x", SETTINGS_OK, "1", false},
    {"a = 1\n[section]\nx = 2\n", "x", SETTINGS_ERR_NOT_FOUND, nullptr, false},
    {"  [table]\nx = 2\n", "x", SETTINGS_ERR_NOT_FOUND, nullptr, false},
    {"a = \"[not a table]\"\nx = 3\n", "x", SETTINGS_OK, "3", false},
    {"\n\n\n x = 4", "x", SETTINGS_OK, "4", false},
    {"", "x", SETTINGS_ERR_NOT_FOUND, nullptr, false},
    {"x", "x", SETTINGS_ERR_NOT_FOUND, nullptr, false},
    {"xy", "x", SETTINGS_ERR_NOT_FOUND, nullptr, false},
    {"x\n= 1\n", "x", SETTINGS_ERR_NOT_FOUND, nullptr, false},
    {"x = 1\r\n", "x", SETTINGS_OK, "1", false},
};

TEST(SettingsScan, AcceptedAndRejectedForms) {
    for (const scan_case_t &c : scan_cases) {
        std::string value;
        // Starts as the opposite of the expected flag, so a scan that returns OK without setting
        // it fails the comparison.
        bool quoted = !c.quoted;
        settings_err_t r = scan_text(c.text, c.key, &value, &quoted);
        EXPECT_EQ(r, c.result) << c.text;
        // Both codes must be OK before the values are compared: error rows carry a null value,
        // which must not reach the std::string comparison.
        if (r == SETTINGS_OK && c.result == SETTINGS_OK) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(quoted, c.quoted) << c.text;
        }
    }
}

// A fixed buffer keeps what fits; the result says it was too short and the length counts all.
TEST(SettingsScan, BufferLengthRule) {
    const struct {
        const char *text;
        size_t capacity;
        settings_err_t result;
        const char *kept;
        size_t length;
    } cases[] = {
        {"x = abcdef\n", 6, SETTINGS_OK, "abcdef", 6},
        {"x = abcdef\n", 5, SETTINGS_ERR_LENGTH, "abcde", 6},
        {"x = abc   \n", 3, SETTINGS_OK, "abc", 3},  // the blanks that did not fit are cut too
        {"x = abcdef   # c\n", 4, SETTINGS_ERR_LENGTH, "abcd", 6},
        {"x = \"\\u00e9\\u00e9\"\n", 3, SETTINGS_ERR_LENGTH, "\xc3\xa9\xc3", 4},
        {"x = \"\"\n", 0, SETTINGS_OK, "", 0},
        {"x = y\n", 0, SETTINGS_ERR_LENGTH, "", 1},
    };
    for (const auto &c : cases) {
        std::string value;
        bool quoted;
        // No row expects 99, so a length that was never written shows up.
        size_t length = 99;
        EXPECT_EQ(scan_text(c.text, "x", &value, &quoted, c.capacity, &length), c.result) << c.text;
        EXPECT_EQ(value, c.kept) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
    }
}

// A read error is reported as an unreadable file, wherever it comes.
TEST(SettingsScan, ReadErrors) {
    std::string value;
    bool quoted;
    // Offsets 0 and 3 fall in the x line before the wanted key, 8 is the equals sign of the y
    // line, and 14 is inside the quoted value.
    for (size_t at : {0, 3, 8, 14}) {
        EXPECT_EQ(scan_text("x = 1\ny = \"long value\"\n", "y", &value, &quoted, 256, nullptr, at),
                  SETTINGS_ERR_OPEN)
            << at;
    }
}

// ---------------------------------------------------------------------------
// The file on a FAT volume at "/".

constexpr uint32_t DISK_BLOCKS = 128;
// RAM image of the volume, 128 * 512 = 65536 bytes. It is static and so shared by the tests, which
// is why SetUp clears it.
uint8_t disk[DISK_BLOCKS * 512];

// Copies whole 512-byte blocks between buf and the image; buf is the source when write is true and
// the destination otherwise. A request past the end, such as 2 blocks from block 127, returns -5
// and copies nothing.
int disk_rw(uint8_t *buf, uint32_t block, uint32_t count, bool write) {
    if (block + count > DISK_BLOCKS) {
        return -5;
    }
    if (write) {
        memcpy(disk + block * 512, buf, count * 512);
    } else {
        memcpy(buf, disk + block * 512, count * 512);
    }
    return 0;
}
// The device object is ignored by all three callbacks, as there is only one image.
int disk_read_blocks(ko_obj_t, uint8_t *buf, uint32_t block, uint32_t count) {
    return disk_rw(buf, block, count, false);
}
int disk_write_blocks(ko_obj_t, uint8_t *buf, uint32_t block, uint32_t count) {
    return disk_rw(buf, block, count, true);
}
// Answers the two geometry queries; any other command succeeds with a result of 0.
bool disk_ioctl_native(ko_obj_t, uint32_t cmd, uint32_t, ko_int_t *out) {
    *out = 0;
    if (cmd == KO_BLOCKDEV_IOCTL_BLOCK_COUNT) {
        *out = DISK_BLOCKS;
    } else if (cmd == KO_BLOCKDEV_IOCTL_BLOCK_SIZE) {
        *out = 512;
    }
    return true;
}

// Gives each test a freshly formatted, empty FAT volume mounted at "/". Tests fill it with
// write_settings and then read it back through the settings functions.
class SettingsFile : public RuntimeFixture {
protected:
    fs_user_mount_t *vfs = nullptr;

    void SetUp() override {
        // The runtime comes up first because the volume object is allocated from it and the mount
        // is recorded in its VM state.
        RuntimeFixture::SetUp();
        memset(disk, 0, sizeof(disk));
        vfs = ko_obj_malloc(fs_user_mount_t, &ko_type_vfs_fat);
        // The callbacks have to be in place before the format, which writes the new file system
        // through them, and the mount comes last. The small int is only a placeholder for the
        // device object the callbacks ignore.
        ko_vfs_fat_init_native(vfs, KO_OBJ_NEW_SMALL_INT(0), disk_read_blocks, disk_write_blocks, disk_ioctl_native);
        ko_vfs_fat_format(vfs);
        ko_vfs_mount(KO_OBJ_FROM_PTR(vfs), "/", 1);
    }
    void TearDown() override {
        // The mount pointers are dropped before the runtime goes down, so they don't refer to a
        // volume object from a finished test.
        KO_STATE_VM(vfs_mount_table) = nullptr;
        KO_STATE_VM(vfs_cur) = nullptr;
        RuntimeFixture::TearDown();
    }

    // Writes through FatFs directly, not through the mount table, replacing any earlier settings
    // file. The ASSERT macros return from this helper only, so a failure here is recorded but the
    // calling test goes on.
    void write_settings(const std::string &text) {
        FIL f;
        ASSERT_EQ(f_open(&vfs->fatfs, &f, "/settings.toml", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
        uint32_t n;
        ASSERT_EQ(f_write(&f, text.data(), (uint32_t)text.size(), &n), FR_OK);
        // Closing flushes the buffered data and the directory entry; before that the readers could
        // see an incomplete file.
        ASSERT_EQ(f_close(&f), FR_OK);
    }
};

TEST_F(SettingsFile, NoDriveOrNoFile) {
    // An arbitrary start value that must survive both failed reads.
    ko_int_t v = 7;
    EXPECT_EQ(settings_get_int("x", &v), SETTINGS_ERR_OPEN);  // formatted, but no settings.toml
    // Without a mount table there is no drive to look on, and the reader gives the same code as
    // for a missing file.
    KO_STATE_VM(vfs_mount_table) = nullptr;
    EXPECT_EQ(settings_get_int("x", &v), SETTINGS_ERR_OPEN);
    EXPECT_EQ(v, 7);
}

// The examples users write, through the typed readers; reports go to the console.
TEST_F(SettingsFile, IntegersAndReports) {
    // Number forms follow C prefixes: 0x4000 is 16384, 010 is octal 8, and 08 fails because 8 is
    // no octal digit. Signs may precede a prefix, so -0x10 is -16.
    write_settings(
        "FERNWICK_HEAP_START_SIZE = 0x4000\n"
        "octal = 010\n"
        "commented = 12 # comment\n"
        "quoted = \"12\"\n"
        "negative = -0x10\n"
        "plus = +42\n"
        "partly = 12abc\n"
        "too_long = 1234567890123456\n"
        "huge = 99999999999\n"
        "badoctal = 08\n"
        "empty =\n");
    const struct {
        const char *key;
        settings_err_t result;
        ko_int_t value;
    } cases[] = {
        {"FERNWICK_HEAP_START_SIZE", SETTINGS_OK, 16384},
        {"octal", SETTINGS_OK, 8},
        {"commented", SETTINGS_OK, 12},
        {"negative", SETTINGS_OK, -16},
        {"plus", SETTINGS_OK, 42},
        {"quoted", SETTINGS_ERR_BAD_VALUE, 0},
        {"partly", SETTINGS_ERR_BAD_VALUE, 0},
        {"too_long", SETTINGS_ERR_BAD_VALUE, 0},
        {"huge", SETTINGS_ERR_BAD_VALUE, 0},
        {"badoctal", SETTINGS_ERR_BAD_VALUE, 0},
        {"empty", SETTINGS_ERR_BAD_VALUE, 0},
        {"missing", SETTINGS_ERR_NOT_FOUND, 0},
    };
    for (const auto &c : cases) {
        // No accepted row expects -1, so it shows both that success writes the result and that a
        // bad value leaves it alone.
        ko_int_t v = -1;
        settings_err_t r = SETTINGS_OK;
        std::string out = captured_stdout([&] { r = settings_get_int(c.key, &v); });
        EXPECT_EQ(r, c.result) << c.key;
        // Three outcomes: success is silent, a bad value prints a report naming the key, and a
        // missing key is silent too, so callers can treat a setting as optional without console
        // noise.
        if (c.result == SETTINGS_OK) {
            EXPECT_EQ(v, c.value) << c.key;
            EXPECT_EQ(out, "") << c.key;
        } else if (c.result == SETTINGS_ERR_BAD_VALUE) {
            EXPECT_EQ(v, -1) << c.key;
            EXPECT_EQ(out, std::string("An error occurred while retrieving '") + c.key + "':\r\nInvalid format\r\n")
                << c.key;
        } else {
            EXPECT_EQ(out, "") << c.key;
        }
    }
}

TEST_F(SettingsFile, StringsAndTheirReports) {
    write_settings("name = \"Fern\\u00e9\"\nbare = Fern\nbad = \"\\U00110000\"\n");
    char buf[8];
    std::string out = captured_stdout([&] { EXPECT_EQ(settings_get_str("name", buf, sizeof(buf)), SETTINGS_OK); });
    EXPECT_STREQ(buf, "Fern\xc3\xa9");
    EXPECT_EQ(out, "");
    // A size of 6 holds the text but not its terminator, which is enough for a length error.
    out = captured_stdout([&] { EXPECT_EQ(settings_get_str("name", buf, 6), SETTINGS_ERR_LENGTH); });
    EXPECT_EQ(out, "An error occurred while retrieving 'name':\r\nInternal error\r\n");
    // The string reader insists on quotes; a bare word is a format error even though the scanner
    // accepts it.
    out = captured_stdout([&] { EXPECT_EQ(settings_get_str("bare", buf, sizeof(buf)), SETTINGS_ERR_BAD_VALUE); });
    EXPECT_EQ(out, "An error occurred while retrieving 'bare':\r\nInvalid format\r\n");
    // U+110000 is one past the last Unicode code point, 10FFFF, and gets its own code and message.
    out = captured_stdout([&] { EXPECT_EQ(settings_get_str("bad", buf, sizeof(buf)), SETTINGS_ERR_UNICODE); });
    EXPECT_EQ(out, "An error occurred while retrieving 'bad':\r\nInvalid unicode escape\r\n");
}

// Typed values as supervisor.get_setting sees them: str, bool, int, float, or a bad value.
TEST_F(SettingsFile, TypedObjects) {
    std::string long_text(300, 'a');
    write_settings(
        "t = true\nf = false\nTrue = True\nhex = 0x10\nneg = -inf\nnan = nan\nexp = 1.5e3\n"
        "s = \"text\"\nlong = \"" + long_text + "\"\n"
        "word = hello\nbad = \"\\u12\"\nfloaty = 1.5e\nbig = 99999999999\n");
    ko_obj_t v;
    ASSERT_EQ(settings_get_obj("t", &v), SETTINGS_OK);
    // Booleans and small ints are compared as object words, which works because true and false are
    // single constants and a small int is held in the word itself.
    EXPECT_EQ(v, ko_const_true);
    ASSERT_EQ(settings_get_obj("f", &v), SETTINGS_OK);
    EXPECT_EQ(v, ko_const_false);
    ASSERT_EQ(settings_get_obj("hex", &v), SETTINGS_OK);
    EXPECT_EQ(v, KO_OBJ_NEW_SMALL_INT(16));
    ASSERT_EQ(settings_get_obj("neg", &v), SETTINGS_OK);
    EXPECT_TRUE(std::isinf(ko_obj_get_float(v)) && ko_obj_get_float(v) < 0);
    ASSERT_EQ(settings_get_obj("nan", &v), SETTINGS_OK);
    EXPECT_TRUE(std::isnan(ko_obj_get_float(v)));
    ASSERT_EQ(settings_get_obj("exp", &v), SETTINGS_OK);
    EXPECT_EQ(ko_obj_get_float(v), 1500.0f);
    ASSERT_EQ(settings_get_obj("big", &v), SETTINGS_OK);  // too big for an int: a float
    // Single-precision values near 1e11 lie 8192 apart, so the tolerance of 1e5 allows about a
    // dozen steps of rounding. The integer reader rejects the same digits.
    EXPECT_NEAR(ko_obj_get_float(v), 1e11f, 1e5f);
    ASSERT_EQ(settings_get_obj("s", &v), SETTINGS_OK);
    EXPECT_STREQ(ko_obj_str_get_str(v), "text");
    ASSERT_EQ(settings_get_obj("long", &v), SETTINGS_OK);
    EXPECT_EQ(std::string(ko_obj_str_get_str(v)), long_text);
    // Booleans are lower case only, bare text is not taken as a string, and an exponent needs
    // digits.
    for (const char *bad : {"True", "word", "floaty"}) {
        EXPECT_EQ(settings_get_obj(bad, &v), SETTINGS_ERR_BAD_VALUE) << bad;
    }
    // The closing quote arrives after two of the four hex digits, which is a malformed escape and
    // not an invalid code point, hence BAD_VALUE and not ERR_UNICODE.
    EXPECT_EQ(settings_get_obj("bad", &v), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_get_obj("none", &v), SETTINGS_ERR_NOT_FOUND);
    bool b;
    // No conversion between types: 0x10 is a valid number but not a boolean.
    EXPECT_EQ(settings_get_bool("hex", &b), SETTINGS_ERR_BAD_VALUE);
    ko_float_t fl;
    EXPECT_EQ(settings_get_float("s", &fl), SETTINGS_ERR_BAD_VALUE);  // quoted
}

// Values longer than the file source's chunk and than any fixed buffer come back whole, and the
// file is closed after every read (else it could not be rewritten).
TEST_F(SettingsFile, LongValuesAndTheFileIsClosed) {
    std::string text;
    // The padding comes to 710 bytes (10 lines of 17 and 30 of 18), so the key starts well into
    // the file and its 1000-byte value runs on from there.
    for (int i = 0; i < 40; ++i) {
        text += "# padding line " + std::to_string(i) + "\n";
    }
    std::string value(1000, 'v');
    text += "key = \"" + value + "\"\n";
    write_settings(text);
    for (int round = 0; round < 3; ++round) {
        vstr_t vstr;
        // Starts at 4 bytes and can grow, unlike the fixed buffers above, so the read has to
        // enlarge it to hold all 1000.
        vstr_init(&vstr, 4);
        bool quoted;
        ASSERT_EQ(settings_get_vstr("key", &vstr, &quoted), SETTINGS_OK);
        EXPECT_EQ(std::string(vstr.buf, vstr.len), value);
        vstr_clear(&vstr);
        char small[10];
        // The terminator takes one of the 10 bytes, leaving nine characters of the value, still
        // terminated although the result is an error.
        EXPECT_EQ(settings_get_buf_terminated("key", small, sizeof(small), &quoted), SETTINGS_ERR_LENGTH);
        EXPECT_STREQ(small, "vvvvvvvvv");
    }
    // With its file locking enabled FatFs refuses to remove an open file, so FR_OK here means none
    // of the reads, the failed ones included, left it open.
    EXPECT_EQ(f_unlink(&vfs->fatfs, "/settings.toml"), FR_OK);
}

}  // namespace
