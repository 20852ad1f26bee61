// Character classes and UTF-8 helpers (see py/unicode.h).
#include "py/unicode.h"

#include <cstring>

// These one-letter names exist only to keep the table rows short; they are undefined right after
// it, so the functions below cannot use them.
#define P KO_UNICHAR_PRINT
#define S KO_UNICHAR_SPACE
#define D KO_UNICHAR_DIGIT
#define A KO_UNICHAR_ALPHA
#define U KO_UNICHAR_UPPER
#define L KO_UNICHAR_LOWER
#define X KO_UNICHAR_XDIGIT

// One entry per ASCII code. Digits 0-9 and the letters a-f/A-F are hex digits.
const uint8_t ko_unichar_attr_table[128] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0, S, S, S, S, S, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    P | S, P, P, P, P, P, P, P,  // space ! " # $ % & '
    P, P, P, P, P, P, P, P,      // ( ) * + , - . /
    P | D | X, P | D | X, P | D | X, P | D | X, P | D | X, P | D | X, P | D | X, P | D | X,  // 0-7
    P | D | X, P | D | X, P, P, P, P, P, P,  // 8 9 : ; < = > ?
    P, P | A | U | X, P | A | U | X, P | A | U | X, P | A | U | X, P | A | U | X, P | A | U | X, P | A | U,  // @ A-G
    P | A | U, P | A | U, P | A | U, P | A | U, P | A | U, P | A | U, P | A | U, P | A | U,  // H-O
    P | A | U, P | A | U, P | A | U, P | A | U, P | A | U, P | A | U, P | A | U, P | A | U,  // P-W
    P | A | U, P | A | U, P | A | U, P, P, P, P, P,  // X Y Z [ \ ] ^ _
    P, P | A | L | X, P | A | L | X, P | A | L | X, P | A | L | X, P | A | L | X, P | A | L | X, P | A | L,  // ` a-g
    P | A | L, P | A | L, P | A | L, P | A | L, P | A | L, P | A | L, P | A | L, P | A | L,  // h-o
    P | A | L, P | A | L, P | A | L, P | A | L, P | A | L, P | A | L, P | A | L, P | A | L,  // p-w
    P | A | L, P | A | L, P | A | L, P, P, P, P, 0,  // x y z { | } ~ DEL
};

#undef P
#undef S
#undef D
#undef A
#undef U
#undef L
#undef X

unichar utf8_get_char(const uint8_t *s) {
    unichar ord = *s++;
    if (!UTF8_IS_NONASCII(ord)) {
        return ord;
    }
    // Strip the lead byte's length marker: the leading one-bits and the zero after them.
    ord &= 0x7f;
    // For the lead byte 0xE2, the mask above leaves 0x62, and this loop clears 0x40 and 0x20 and
    // stops at the zero bit 0x10, leaving 0x02. Continuation bytes 0x82 and 0xAC then give 0x82
    // and finally 0x20AC.
    for (unichar mask = 0x40; ord & mask; mask >>= 1) {
        ord &= ~mask;
    }
    // The length is not counted from the lead byte: the loop ends at the first byte that is not a
    // continuation byte. The byte after a non-ASCII character must therefore be readable, for
    // example a terminating zero.
    while (UTF8_IS_CONT(*s)) {
        ord = (ord << 6) | (*s++ & 0x3f);
    }
    return ord;
}

const uint8_t *utf8_next_char(const uint8_t *s) {
    // The first step is unconditional, so s must not already be at the end of the text.
    ++s;
    while (UTF8_IS_CONT(*s)) {
        ++s;
    }
    return s;
}

const uint8_t *utf8_prev_char(const uint8_t *s, const uint8_t *start) {
    while (s > start) {
        // Stepping back before reading means s may be the end pointer, whose byte is never read.
        // With s equal to start, start is returned.
        --s;
        if (!UTF8_IS_CONT(*s)) {
            break;
        }
    }
    return s;
}

size_t utf8_charlen(const uint8_t *str, size_t len) {
    // Counts continuation bytes (10xxxxxx) a word at a time: bit 7 set and bit 6 clear.
    if (len < 4 * sizeof(uint32_t)) {
        // A short text (most keys, words and slices) is usually ASCII: one OR a word says so
        // without the alignment steps below.
        uint32_t any = 0;
        size_t i = 0;
        for (; i + sizeof(uint32_t) <= len; i += sizeof(uint32_t)) {
            uint32_t w;
            memcpy(&w, str + i, sizeof(w));
            any |= w;
        }
        for (; i < len; ++i) {
            any |= str[i];
        }
        if ((any & 0x80808080u) == 0) {
            return len;
        }
    }
    const uint8_t *top = str + len;
    size_t cont = 0;
    while (str < top && ((uintptr_t)str & (sizeof(uint32_t) - 1)) != 0) {
        cont += UTF8_IS_CONT(*str);
        ++str;
    }
    // Sixteen bytes at a time: an all-ASCII stretch (the common case) costs one OR a word.
    // Otherwise each word's flags (one a byte at bit 7: set and bit 6 clear), moved to bit 0
    // of each byte, add up per byte lane; a multiplication sums the lanes into the top byte
    // (a population count would be a library call on many targets).
    for (; top - str >= (ptrdiff_t)(4 * sizeof(uint32_t)); str += 4 * sizeof(uint32_t)) {
        uint32_t w[4];
        memcpy(w, str, sizeof(w));
        if (((w[0] | w[1] | w[2] | w[3]) & 0x80808080u) == 0) {
            continue;
        }
        uint32_t lanes = 0;  // at most 4 a lane
        for (int k = 0; k < 4; ++k) {
            lanes += (w[k] & ~(w[k] << 1) & 0x80808080u) >> 7;
        }
        cont += (size_t)((lanes * 0x01010101u) >> 24);
    }
    for (; top - str >= (ptrdiff_t)sizeof(uint32_t); str += sizeof(uint32_t)) {
        uint32_t w;
        memcpy(&w, str, sizeof(w));
        uint32_t flags = (w & ~(w << 1) & 0x80808080u) >> 7;
        cont += (size_t)((flags * 0x01010101u) >> 24);
    }
    for (; str < top; ++str) {
        cont += UTF8_IS_CONT(*str);
    }
    return len - cont;
}

bool utf8_check(const uint8_t *p, size_t len) {
    const uint8_t *end = p + len;
    while (p < end) {
        uint8_t c = *p++;
        size_t need;
        if (c < 0x80) {
            continue;
        } else if (c < 0xc0) {
            return false;  // continuation byte without a lead byte
        } else if (c < 0xe0) {
            need = 1;
        } else if (c < 0xf0) {
            need = 2;
        } else if (c < 0xf8) {
            need = 3;
        } else {
            return false;
        }
        // p is already past the lead byte, so this compares only what is left: E2 82 with len 2
        // leaves 1 byte where 2 are needed. Checking first keeps the loop below inside the buffer.
        if ((size_t)(end - p) < need) {
            return false;
        }
        // A surplus continuation byte, as in C3 A9 A9, is rejected on the next outer pass, where
        // it stands as a lead byte.
        for (; need > 0; --need) {
            if (!UTF8_IS_CONT(*p++)) {
                return false;
            }
        }
    }
    // Empty input also ends here and counts as well formed.
    return true;
}
