// Compressed message texts.
//
// Every human-readable message is written KO_ERROR_TEXT("literal") in the sources. The build
// (tools/gen_messages.py) collects all of them, turns each "\n" into "\r\n" and compresses
// them together into one read-only pool: a message is its decoded length in bytes (one
// byte), then canonical Huffman codes (most significant bit first, 2 to 13 bits each) over
// characters, the words of a word table and references to read-only interned strings. The
// generated index, sorted by a hash of the source text, lets KO_ERROR_TEXT find a message's
// place in the pool during compilation, so the macro is a constant address (usable in
// read-only tables) and the plain literal never reaches the program.
//
// Invariants:
// - Each distinct text is stored once; its offset in ko_errtext_pool is fixed per build.
// - lengths[i] is the number of codes i + 1 bits long (lengths[0] is 0); values lists the
//   symbols in canonical order (shorter codes first, then by code value).
// - Symbol 1 is followed by an 11-bit qstr number; symbols 128 to 218 are words, whose bytes
//   are symbols again (a word may contain earlier words); every other symbol is a code
//   point below 256, appended as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

// One byte of the pool; a message text is the address of its length byte. Every
// human-readable message passed to a raise helper or a console message function is written
// KO_ERROR_TEXT("...") and has this type; print it with the %S directive (py/print.h) or
// expand it with decompress().
struct ko_rom_error_text_s {
    uint8_t byte;
};
typedef const ko_rom_error_text_s *ko_rom_error_text_t;

// An entry of the compile-time index (never stored in the program).
struct ko_errtext_index_entry_t {
    uint32_t hash;       // FNV-1a of the source text's bytes
    uint32_t offset;     // of the message in ko_errtext_pool
    uint8_t qstr_refs;   // number of interned-string references in its code
    const char *text;    // the source text (with "\n", not "\r\n")
};

#include "genhdr/errtext.generated.h"

#define KO_ERRTEXT_LENGTHS_LEN (13)
#define KO_ERRTEXT_WLENCOUNT_LEN (10)

// The decoding tables.
struct ko_errtext_tables_t {
    uint8_t lengths[KO_ERRTEXT_LENGTHS_LEN];
    uint8_t wlencount[KO_ERRTEXT_WLENCOUNT_LEN];  // wlencount[k]: words of k + 2 bytes
    uint8_t values[KO_ERRTEXT_VALUES_LEN];
    uint8_t words[KO_ERRTEXT_WORDS_LEN];  // grouped by length, shortest first
};

extern const ko_errtext_tables_t ko_errtext_tables;
extern const ko_rom_error_text_s ko_errtext_pool[KO_ERRTEXT_POOL_LEN];

consteval uint32_t ko_errtext_hash(const char *s) {
    uint32_t h = 2166136261u;
    for (; *s; ++s) {
        h = (h ^ (uint8_t)*s) * 16777619u;
    }
    return h;
}

consteval bool ko_errtext_equal(const char *a, const char *b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// Not constexpr: a KO_ERROR_TEXT whose literal the generator did not collect fails to
// compile here. The argument must be the literal itself (or adjacent literals), written
// out at the KO_ERROR_TEXT; a macro parameter or a named constant is not seen.
void message_text_missing_from_the_generated_table(void);

consteval uint32_t ko_errtext_offset(const char *text) {
    uint32_t h = ko_errtext_hash(text);
    size_t lo = 0;
    size_t hi = KO_ERRTEXT_COUNT;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (ko_errtext_index[mid].hash < h) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    for (; lo < KO_ERRTEXT_COUNT && ko_errtext_index[lo].hash == h; ++lo) {
        if (ko_errtext_equal(ko_errtext_index[lo].text, text)) {
            return ko_errtext_index[lo].offset;
        }
    }
    message_text_missing_from_the_generated_table();
    return 0;
}

#define KO_ERROR_TEXT(x) (&ko_errtext_pool[ko_errtext_offset(x)])

// Bytes needed to hold the expanded text, including its terminating NUL.
static inline size_t decompress_length(ko_rom_error_text_t msg) {
    return (size_t)msg->byte + 1;
}
// Expands `msg` into `buf` (decompress_length(msg) bytes), NUL-terminates it and returns
// `buf`. Never allocates.
char *decompress(ko_rom_error_text_t msg, char *buf);
