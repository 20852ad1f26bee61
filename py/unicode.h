// Character classes and UTF-8 helpers.
//
// Classification is ASCII only: a 128-entry table gives each code below 128 a set of class
// bits, and every code of 128 or above (including the lexer's end marker) belongs to no
// class. Case conversion likewise changes only the ASCII letters.
//
// The UTF-8 helpers treat bytes of the form 10xxxxxx as continuation bytes. They trust
// their input to be well formed (as every str is); utf8_check is the gate that decides
// whether bytes may become a str.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"

#define KO_UNICHAR_PRINT (0x01)
#define KO_UNICHAR_SPACE (0x02)
#define KO_UNICHAR_DIGIT (0x04)
#define KO_UNICHAR_ALPHA (0x08)
#define KO_UNICHAR_UPPER (0x10)
#define KO_UNICHAR_LOWER (0x20)
#define KO_UNICHAR_XDIGIT (0x40)

extern const uint8_t ko_unichar_attr_table[128];

// The class bits of c (0 for c >= 128).
static inline uint8_t unichar_attr(unichar c) {
    return c < 128 ? ko_unichar_attr_table[c] : 0;
}

// Space: space, tab, line feed, vertical tab, form feed, carriage return.
static inline bool unichar_isspace(unichar c) { return (unichar_attr(c) & KO_UNICHAR_SPACE) != 0; }
static inline bool unichar_isalpha(unichar c) { return (unichar_attr(c) & KO_UNICHAR_ALPHA) != 0; }
// Printable: the codes 0x20 to 0x7e.
static inline bool unichar_isprint(unichar c) { return (unichar_attr(c) & KO_UNICHAR_PRINT) != 0; }
static inline bool unichar_isdigit(unichar c) { return (unichar_attr(c) & KO_UNICHAR_DIGIT) != 0; }
static inline bool unichar_isxdigit(unichar c) { return (unichar_attr(c) & KO_UNICHAR_XDIGIT) != 0; }
static inline bool unichar_isupper(unichar c) { return (unichar_attr(c) & KO_UNICHAR_UPPER) != 0; }
static inline bool unichar_islower(unichar c) { return (unichar_attr(c) & KO_UNICHAR_LOWER) != 0; }
static inline bool unichar_isalnum(unichar c) {
    return (unichar_attr(c) & (KO_UNICHAR_ALPHA | KO_UNICHAR_DIGIT)) != 0;
}
// Identifier characters: letters, digits and '_'.
static inline bool unichar_isident(unichar c) { return unichar_isalnum(c) || c == '_'; }

// ASCII case conversion; every other code is returned unchanged.
static inline unichar unichar_tolower(unichar c) { return unichar_isupper(c) ? c + 32 : c; }
static inline unichar unichar_toupper(unichar c) { return unichar_islower(c) ? c - 32 : c; }

// The value of a hexadecimal digit (0 to 15); c must satisfy unichar_isxdigit.
static inline unsigned unichar_xdigit_value(unichar c) {
    return c <= '9' ? (unsigned)(c - '0') : (unsigned)((c | 0x20) - 'a' + 10);
}

#define UTF8_IS_NONASCII(ch) ((ch) & 0x80)
#define UTF8_IS_CONT(ch) (((ch) & 0xc0) == 0x80)

// Decodes the character starting at s (a lead byte). Reads the continuation bytes that
// the lead byte announces, stopping early at a byte that is not one.
unichar utf8_get_char(const uint8_t *s);
// The byte after the character starting at s: one byte and then every continuation byte.
const uint8_t *utf8_next_char(const uint8_t *s);
// The start of the character before s, scanning back no further than start.
const uint8_t *utf8_prev_char(const uint8_t *s, const uint8_t *start);
// The number of characters in len bytes: the bytes that are not continuation bytes.
size_t utf8_charlen(const uint8_t *str, size_t len);
// The number of characters in [start, p).
static inline size_t utf8_ptr_to_index(const uint8_t *start, const uint8_t *p) {
    return utf8_charlen(start, (size_t)(p - start));
}
// True if the bytes are well formed: a lead byte 0xC0..0xDF, 0xE0..0xEF or 0xF0..0xF7 is
// followed by exactly 1, 2 or 3 continuation bytes; bytes 0xF8 and above, stray
// continuation bytes and a sequence cut off at the end are rejected. Overlong forms and
// surrogates are accepted.
bool utf8_check(const uint8_t *p, size_t len);
