// The settings file reader (see shared/settings/settings.h for the accepted form).
//
// The scanner reads one byte at a time from a source and keeps no state between calls. A
// value goes into the caller's vstr through a sink that counts every byte but stores only what
// a fixed buffer can hold, so a caller with a small buffer still learns the length it needs.
// The file source reads the FAT volume in small chunks into a stack buffer; while the file is
// open nothing may raise past it, or its entry in the volume's lock table would stay taken.
#include "shared/settings/settings.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/nlr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

#define SETTINGS_PATH "/settings.toml"
#define INT_TEXT_MAX (15)
#define FLOAT_TEXT_MAX (47)

// ---------------------------------------------------------------------------
// The scanner.

namespace {

// Where a value goes: the caller's vstr, and the count of every byte of the value.
struct value_sink_t {
    vstr_t *vstr;
    size_t length;
};

struct scanner_t {
    const settings_source_t *source;
    bool read_error;
};

}  // namespace

static int next_byte(scanner_t *s) {
    int c = s->source->next(s->source->ctx);
    if (c == SETTINGS_SOURCE_ERROR) {
        s->read_error = true;
        return SETTINGS_SOURCE_END;
    }
    return c;
}

// Blanks: white space other than the line feed.
static bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The first byte after a run of blanks.
static int skip_blanks(scanner_t *s) {
    int c;
    do {
        c = next_byte(s);
    } while (is_blank(c));
    return c;
}

// Consumes the rest of the line, its line feed included.
static void skip_line(scanner_t *s) {
    int c;
    do {
        c = next_byte(s);
    } while (c != '\n' && c != SETTINGS_SOURCE_END);
}

static void sink_add(value_sink_t *sink, uint8_t b) {
    vstr_t *v = sink->vstr;
    if (!v->fixed_buf || v->len < v->alloc) {
        vstr_add_byte(v, b);
    }
    ++sink->length;
}

static void sink_add_utf8(value_sink_t *sink, uint32_t cp) {
    uint8_t buf[4];
    size_t n;
    if (cp < 0x80) {
        buf[0] = (uint8_t)cp;
        n = 1;
    } else if (cp < 0x800) {
        buf[0] = (uint8_t)(0xC0 | (cp >> 6));
        buf[1] = (uint8_t)(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        buf[0] = (uint8_t)(0xE0 | (cp >> 12));
        buf[1] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = (uint8_t)(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        buf[0] = (uint8_t)(0xF0 | (cp >> 18));
        buf[1] = (uint8_t)(0x80 | ((cp >> 12) & 0x3F));
        buf[2] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
        buf[3] = (uint8_t)(0x80 | (cp & 0x3F));
        n = 4;
    }
    for (size_t i = 0; i < n; ++i) {
        sink_add(sink, buf[i]);
    }
}

// Drops the last n bytes of the value (a run of trailing blanks).
static void sink_cut(value_sink_t *sink, size_t n) {
    sink->length -= n;
    if (sink->vstr->len > sink->length) {
        sink->vstr->len = sink->length;
    }
}

static int hex_value(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A \u or \U escape of `digits` hexadecimal digits.
static settings_err_t parse_unicode_escape(scanner_t *s, value_sink_t *sink, int digits) {
    uint32_t cp = 0;
    for (int i = 0; i < digits; ++i) {
        int d = hex_value(next_byte(s));
        if (d < 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        cp = cp << 4 | (uint32_t)d;
    }
    if (cp > 0x10FFFF) {
        return SETTINGS_ERR_UNICODE;
    }
    sink_add_utf8(sink, cp);
    return SETTINGS_OK;
}

// The rest of a quoted string after its opening quote.
static settings_err_t parse_quoted(scanner_t *s, value_sink_t *sink) {
    for (;;) {
        int c = next_byte(s);
        if (c == SETTINGS_SOURCE_END || c == '\n') {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            sink_add(sink, (uint8_t)c);
            continue;
        }
        c = next_byte(s);
        settings_err_t err = SETTINGS_OK;
        switch (c) {
            case SETTINGS_SOURCE_END:
            case '\n':
                return SETTINGS_ERR_BAD_VALUE;
            case 'b':
                sink_add(sink, '\b');
                break;
            case 'f':
                sink_add(sink, '\f');
                break;
            case 'n':
                sink_add(sink, '\n');
                break;
            case 'r':
                sink_add(sink, '\r');
                break;
            case 't':
                sink_add(sink, '\t');
                break;
            case 'v':
                sink_add(sink, '\v');
                break;
            case 'u':
                err = parse_unicode_escape(s, sink, 4);
                break;
            case 'U':
                err = parse_unicode_escape(s, sink, 8);
                break;
            default:
                sink_add(sink, (uint8_t)c);
                break;
        }
        if (err != SETTINGS_OK) {
            return err;
        }
    }
    // After the closing quote: blanks, then a comment, a line feed or the end.
    int c = skip_blanks(s);
    if (c != '#' && c != '\n' && c != SETTINGS_SOURCE_END) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

// A bare value starting with byte c: up to the line's end or a "#", trailing blanks dropped.
static void parse_bare(scanner_t *s, value_sink_t *sink, int c) {
    size_t trailing = 0;
    for (; c != SETTINGS_SOURCE_END && c != '\n' && c != '#'; c = next_byte(s)) {
        sink_add(sink, (uint8_t)c);
        trailing = (c == ' ' || c == '\t' || c == '\r') ? trailing + 1 : 0;
    }
    sink_cut(sink, trailing);
}

// The value after "=": quoted or bare.
static settings_err_t parse_value(scanner_t *s, value_sink_t *sink, bool *quoted) {
    int c = skip_blanks(s);
    if (c == SETTINGS_SOURCE_END || c == '\n') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *quoted = c == '"';
    if (*quoted) {
        return parse_quoted(s, sink);
    }
    parse_bare(s, sink, c);
    return SETTINGS_OK;
}

settings_err_t settings_scan(const settings_source_t *source, const char *key, size_t key_len, vstr_t *vstr,
                             bool *quoted, size_t *length) {
    scanner_t s = {source, false};
    value_sink_t sink = {vstr, 0};
    bool is_quoted = false;
    settings_err_t result = SETTINGS_ERR_NOT_FOUND;
    vstr_reset(vstr);
    for (;;) {
        int c = skip_blanks(&s);
        if (c == '[' || c == SETTINGS_SOURCE_END) {
            break;  // a table starts, or the file ended: the key is not in the top level
        }
        if (c == '\n') {
            continue;
        }
        size_t i = 0;
        while (i < key_len && c == (uint8_t)key[i]) {
            ++i;
            c = next_byte(&s);
        }
        if (i < key_len) {
            if (c != '\n') {
                skip_line(&s);
            }
            continue;
        }
        if (is_blank(c)) {
            c = skip_blanks(&s);
        }
        if (c == '=') {
            result = parse_value(&s, &sink, &is_quoted);
            break;
        }
        if (c != '\n') {
            skip_line(&s);
        }
    }
    if (s.read_error) {
        result = SETTINGS_ERR_OPEN;
    }
    if (result == SETTINGS_OK && sink.length > vstr->len) {
        result = SETTINGS_ERR_LENGTH;
    }
    if (quoted != nullptr) {
        *quoted = is_quoted;
    }
    if (length != nullptr) {
        *length = sink.length;
    }
    return result;
}

// ---------------------------------------------------------------------------
// The file.

namespace {

struct file_source_t {
    FIL file;
    uint8_t buf[64];
    uint32_t pos;
    uint32_t len;
    bool failed;
};

}  // namespace

static int file_next(void *ctx) {
    file_source_t *f = (file_source_t *)ctx;
    if (f->pos == f->len) {
        if (f->failed) {
            return SETTINGS_SOURCE_ERROR;
        }
        uint32_t n = 0;
        if (f_read(&f->file, f->buf, sizeof(f->buf), &n) != FR_OK) {
            f->failed = true;
            return SETTINGS_SOURCE_ERROR;
        }
        if (n == 0) {
            return SETTINGS_SOURCE_END;
        }
        f->pos = 0;
        f->len = n;
    }
    return f->buf[f->pos++];
}

// The internal drive: the oldest mount at "/" when it is a FAT volume with a file system.
static fs_user_mount_t *settings_volume(void) {
    fs_user_mount_t *found = nullptr;
    for (ko_vfs_mount_t *m = KO_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 1 && ko_obj_is_type(m->obj, &ko_type_vfs_fat)) {
            fs_user_mount_t *vfs = (fs_user_mount_t *)KO_OBJ_TO_PTR(m->obj);
            found = (vfs->blockdev.flags & BDEV_NO_FILESYSTEM) ? nullptr : vfs;
        }
    }
    return found;
}

// Scans the open file, closing it on the way out of a raise (a MemoryError while the value
// grows) so that its lock-table entry is given back.
static settings_err_t scan_open_file(fs_user_mount_t *vfs, file_source_t *f, const char *key, vstr_t *vstr,
                                     bool *quoted, size_t *length) {
    settings_source_t source = {file_next, f};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        settings_err_t result = settings_scan(&source, key, strlen(key), vstr, quoted, length);
        nlr_pop();
        return result;
    }
    f_close(&f->file);
    vfs->pending_exc = KO_OBJ_NULL;
    nlr_jump(nlr.ret_val);
}

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted, size_t *length) {
    vstr_reset(vstr);
    if (length != nullptr) {
        *length = 0;
    }
    fs_user_mount_t *vfs = settings_volume();
    if (vfs == nullptr) {
        return SETTINGS_ERR_OPEN;
    }
    file_source_t f;
    f.pos = f.len = 0;
    f.failed = false;
    if (f_open(&vfs->fatfs, &f.file, SETTINGS_PATH, FA_READ) != FR_OK) {
        vfs->pending_exc = KO_OBJ_NULL;  // a Python device that raised: the file is just not there
        return SETTINGS_ERR_OPEN;
    }
    settings_err_t result = scan_open_file(vfs, &f, key, vstr, quoted, length);
    f_close(&f.file);
    vfs->pending_exc = KO_OBJ_NULL;  // a device error became a read error
    return result;
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    bool quoted;
    return settings_get_vstr(key, vstr, &quoted);
}

settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted) {
    if (len == 0) {
        return SETTINGS_ERR_LENGTH;
    }
    // One byte is kept for the terminator.
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, len - 1, buf);
    settings_err_t result = settings_get_vstr(key, &vstr, quoted);
    buf[vstr.len] = 0;
    return result;
}

// ---------------------------------------------------------------------------
// Typed values.

void settings_report(const char *key, settings_err_t result) {
    ko_rom_error_text_t kind;
    switch (result) {
        case SETTINGS_ERR_UNICODE:
            kind = KO_ERROR_TEXT("Invalid unicode escape");
            break;
        case SETTINGS_ERR_BAD_VALUE:
            kind = KO_ERROR_TEXT("Invalid format");
            break;
        case SETTINGS_ERR_LENGTH:
            kind = KO_ERROR_TEXT("Internal error");
            break;
        default:
            return;
    }
    ko_cprintf(&ko_plat_print, KO_ERROR_TEXT("An error occurred while retrieving '%s':\n"), key);
    ko_cprintf(&ko_plat_print, kind);
    ko_cprintf(&ko_plat_print, KO_ERROR_TEXT("\n"));
}

// A bare value of at most max_len bytes, zero-terminated in buf (max_len + 1 bytes); a quoted
// or longer one is a bad value.
static settings_err_t get_bare(const char *key, char *buf, size_t max_len) {
    bool quoted;
    settings_err_t result = settings_get_buf_terminated(key, buf, max_len + 1, &quoted);
    if (result == SETTINGS_ERR_LENGTH || (result == SETTINGS_OK && quoted)) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return result;
}

// strtol with base 0 over the whole text: "0x" hexadecimal, a leading 0 octal, a sign;
// trailing white space allowed. False for an empty, partly converted or out-of-range text.
static bool convert_int(const char *text, ko_int_t *value) {
    char *end;
    errno = 0;
    long v = strtol(text, &end, 0);
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        return false;
    }
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\v' || *end == '\f') {
        ++end;
    }
    if (*end != 0) {
        return false;
    }
    *value = (ko_int_t)v;
    return true;
}

static bool convert_bool(const char *text, bool *value) {
    if (strcmp(text, "true") == 0) {
        *value = true;
        return true;
    }
    if (strcmp(text, "false") == 0) {
        *value = false;
        return true;
    }
    return false;
}

static bool convert_float(const char *text, ko_float_t *value) {
    const char *p = text;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    ko_float_t f;
    if (strcmp(p, "inf") == 0) {
        f = (ko_float_t)INFINITY;
    } else if (strcmp(p, "nan") == 0) {
        f = (ko_float_t)NAN;
    } else {
        size_t len = strlen(p);
        if (len == 0) {
            return false;
        }
        const char *end = ko_parse_float_internal(p, len, &f);
        if (end != p + len) {
            return false;
        }
    }
    *value = negative ? -f : f;
    return true;
}

settings_err_t settings_get_str(const char *key, char *buf, size_t len) {
    bool quoted;
    settings_err_t result = settings_get_buf_terminated(key, buf, len, &quoted);
    if (result == SETTINGS_OK && !quoted) {
        result = SETTINGS_ERR_BAD_VALUE;
    }
    settings_report(key, result);
    return result;
}

settings_err_t settings_get_int(const char *key, ko_int_t *value) {
    char text[INT_TEXT_MAX + 1];
    settings_err_t result = get_bare(key, text, INT_TEXT_MAX);
    if (result == SETTINGS_OK && !convert_int(text, value)) {
        result = SETTINGS_ERR_BAD_VALUE;
    }
    settings_report(key, result);
    return result;
}

settings_err_t settings_get_bool(const char *key, bool *value) {
    char text[INT_TEXT_MAX + 1];
    settings_err_t result = get_bare(key, text, INT_TEXT_MAX);
    if (result == SETTINGS_OK && !convert_bool(text, value)) {
        result = SETTINGS_ERR_BAD_VALUE;
    }
    return result;
}

settings_err_t settings_get_float(const char *key, ko_float_t *value) {
    char text[FLOAT_TEXT_MAX + 1];
    settings_err_t result = get_bare(key, text, FLOAT_TEXT_MAX);
    if (result == SETTINGS_OK && !convert_float(text, value)) {
        result = SETTINGS_ERR_BAD_VALUE;
    }
    return result;
}

settings_err_t settings_get_obj(const char *key, ko_obj_t *value) {
    // One read of the file: a bare value that is not a float is no longer than 47 bytes, a
    // quoted one may be any length.
    vstr_t vstr;
    vstr_init(&vstr, 32);
    bool quoted;
    settings_err_t result = settings_get_vstr(key, &vstr, &quoted);
    if (result != SETTINGS_OK) {
        vstr_clear(&vstr);
        return result;
    }
    if (quoted) {
        *value = ko_obj_new_str_from_vstr(&vstr);
        return SETTINGS_OK;
    }
    char text[FLOAT_TEXT_MAX + 1];
    bool fits = vstr.len <= FLOAT_TEXT_MAX && memchr(vstr.buf, 0, vstr.len) == nullptr;
    if (fits) {
        memcpy(text, vstr.buf, vstr.len);
        text[vstr.len] = 0;
    }
    size_t len = vstr.len;
    vstr_clear(&vstr);
    if (!fits) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    bool b;
    ko_int_t i;
    ko_float_t f;
    if (len <= INT_TEXT_MAX && convert_bool(text, &b)) {
        *value = ko_obj_new_bool(b);
    } else if (len <= INT_TEXT_MAX && convert_int(text, &i)) {
        *value = ko_obj_new_int(i);
    } else if (convert_float(text, &f)) {
        *value = ko_obj_new_float(f);
    } else {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}
