// The settings file reader: single values from "/settings.toml" on the internal drive, one
// `key = value` line per setting in a small subset of TOML.
//
// Nothing is cached: every request opens the file, scans it from the start and closes it. The
// file is read with the FAT library directly, not through Python file objects, so numeric and
// fixed-buffer values can be read before any interpreter instance exists (they need no heap).
// The drive is the FAT volume of the oldest mount at "/" (the board's internal drive; korrin's
// drive image).
//
// The accepted form:
// - The search ends at the first line whose first non-blank character is "[" (a table).
// - Blanks (anything but the line feed) before a key are skipped. A line matches when it then
//   holds the key's exact bytes, optional blanks and "="; the first such line wins.
// - After "=" and optional blanks: a double-quoted string, with the escapes \b \f \n \r \t \v,
//   \uXXXX, \UXXXXXXXX (appended as UTF-8) and a backslash before any other character standing
//   for that character; after the closing quote only blanks, then a "#" comment, a line feed or
//   the end of the file. Anything else is a bare value: the bytes up to the end of the line or
//   a "#", without trailing spaces, tabs and carriage returns. Nothing after "=" is a bad value.
#pragma once

#include <cstddef>

#include "py/obj.h"
#include "py/vstr.h"

enum settings_err_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,       // no drive, no file, or the file cannot be read
    SETTINGS_ERR_UNICODE = 2,    // a Unicode escape above U+10FFFF
    SETTINGS_ERR_LENGTH = 3,     // the value does not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,  // malformed value, or one of the wrong kind
};

// The bytes a scan reads: next() returns the next byte, SETTINGS_SOURCE_END at the end of the
// data or SETTINGS_SOURCE_ERROR when reading fails.
#define SETTINGS_SOURCE_END (-1)
#define SETTINGS_SOURCE_ERROR (-2)
struct settings_source_t {
    int (*next)(void *ctx);
    void *ctx;
};

// Scans `source` for `key` (key_len bytes). On SETTINGS_OK the value is in `vstr` (escapes of
// a quoted string decoded) and *quoted says whether it was quoted. A fixed-buffer vstr
// (VSTR_FIXED) keeps what fits and the result is then SETTINGS_ERR_LENGTH; *length (when not
// null) receives the value's full length either way. A growable vstr may raise MemoryError.
// A read error gives SETTINGS_ERR_OPEN.
settings_err_t settings_scan(const settings_source_t *source, const char *key, size_t key_len, vstr_t *vstr,
                             bool *quoted, size_t *length);

// settings_scan over "/settings.toml" (SETTINGS_ERR_OPEN without a drive or file). The file is
// closed on every path, including a MemoryError while the value grows.
settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted, size_t *length = nullptr);
// The same without the quoted flag.
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);
// The value zero-terminated in buf; SETTINGS_ERR_LENGTH when it needs more than len bytes
// with its terminator. Never allocates.
settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted);

// Typed readers. The _str and _int forms report errors other than a missing file or key on
// the console ("An error occurred while retrieving '<key>':" and the kind); the others leave
// *value untouched unless they return SETTINGS_OK. None allocates.
// A quoted value only (a bare one is a bad value), zero-terminated in buf (changed whatever the
// result).
settings_err_t settings_get_str(const char *key, char *buf, size_t len);
// A bare value of at most 15 characters converted as strtol does with base 0 ("0x" hex, a
// leading 0 octal, an optional sign); it must convert whole and fit an int.
settings_err_t settings_get_int(const char *key, ko_int_t *value);
// A bare "true" or "false".
settings_err_t settings_get_bool(const char *key, bool *value);
// A bare value of at most 47 characters: an optional sign, then "inf", "nan" or a decimal
// number that the float parser consumes whole.
settings_err_t settings_get_float(const char *key, ko_float_t *value);
// A quoted value as str (UnicodeError for invalid UTF-8); a bare one as bool, else int, else
// float; SETTINGS_ERR_BAD_VALUE when none fits. Allocates.
settings_err_t settings_get_obj(const char *key, ko_obj_t *value);

// Prints the console report of a result ("An error occurred while retrieving '<key>':\n" and
// the kind); nothing for SETTINGS_OK, SETTINGS_ERR_OPEN and SETTINGS_ERR_NOT_FOUND.
void settings_report(const char *key, settings_err_t result);
