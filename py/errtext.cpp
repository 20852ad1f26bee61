// Decoding of compressed message texts (the format is described in py/errtext.h).
//
// Decoding needs no memory beyond the caller's buffer, so messages can be printed with the
// heap exhausted or before any heap exists. Interned-string references name read-only
// strings only, which are read straight from the two constant pools: no run-time state is
// consulted. Every write is bounded by the stored length.
#include "py/errtext.h"

#include "py/qstr.h"

#define WORD_SYMBOL_FIRST (128)
#define WORD_SYMBOL_LAST (218)
#define QSTR_REF_SYMBOL (1)
#define QSTR_REF_BITS (11)
#define MAX_WORD_DEPTH (8)

namespace {

struct bit_reader_t {
    const uint8_t *p;
    uint8_t mask;
};

inline unsigned next_bit(bit_reader_t *br) {
    unsigned bit = (*br->p & br->mask) != 0;
    br->mask >>= 1;
    if (br->mask == 0) {
        br->mask = 0x80;
        ++br->p;
    }
    return bit;
}

// One Huffman-coded symbol, or -1 for a code longer than any the tables hold.
int read_symbol(bit_reader_t *br) {
    const ko_errtext_tables_t *t = &ko_errtext_tables;
    unsigned code = 0;
    unsigned max_code = 0;
    unsigned searched = 0;
    for (unsigned k = 1;; ++k) {
        code = (code << 1) | next_bit(br);
        if (code < max_code) {
            break;
        }
        if (k >= KO_ERRTEXT_LENGTHS_LEN) {
            return -1;
        }
        max_code = 2 * max_code + t->lengths[k];
        searched += t->lengths[k];
    }
    unsigned i = searched + code - max_code;
    return i < KO_ERRTEXT_VALUES_LEN ? t->values[i] : -1;
}

struct out_t {
    char *p;
    char *end;
};

inline void put_byte(out_t *out, uint8_t b) {
    if (out->p < out->end) {
        *out->p++ = (char)b;
    }
}

void put_symbol(out_t *out, unsigned sym, unsigned depth) {
    if (sym < 0x80) {
        put_byte(out, (uint8_t)sym);
        return;
    }
    if (sym > WORD_SYMBOL_LAST) {
        // A code point from 219 to 255: two bytes of UTF-8.
        put_byte(out, (uint8_t)(0xc0 | (sym >> 6)));
        put_byte(out, (uint8_t)(0x80 | (sym & 0x3f)));
        return;
    }
    if (depth >= MAX_WORD_DEPTH) {
        return;
    }
    const ko_errtext_tables_t *t = &ko_errtext_tables;
    unsigned index = sym - WORD_SYMBOL_FIRST;
    const uint8_t *word = t->words;
    for (unsigned k = 0; k < KO_ERRTEXT_WLENCOUNT_LEN; ++k) {
        unsigned len = k + 2;
        if (index < t->wlencount[k]) {
            word += index * len;
            for (unsigned j = 0; j < len; ++j) {
                put_symbol(out, word[j], depth + 1);
            }
            return;
        }
        index -= t->wlencount[k];
        word += t->wlencount[k] * len;
    }
}

void put_qstr(out_t *out, unsigned q) {
    const qstr_pool_t *pool = &ko_qstr_static_pool;
    if (q >= KO_QSTR_STATIC_POOL_LEN) {
        pool = &ko_qstr_const_pool;
        q -= KO_QSTR_STATIC_POOL_LEN;
    }
    if (q >= pool->len) {
        return;
    }
    const char *s = pool->qstrs[q];
    for (size_t i = 0, n = pool->lengths[q]; i < n; ++i) {
        put_byte(out, (uint8_t)s[i]);
    }
}

}  // namespace

char *decompress(ko_rom_error_text_t msg, char *buf) {
    const uint8_t *p = &msg->byte;
    size_t len = *p;
    out_t out = {buf, buf + len};
    bit_reader_t br = {p + 1, 0x80};
    while (out.p < out.end) {
        char *before = out.p;
        int sym = read_symbol(&br);
        if (sym == QSTR_REF_SYMBOL) {
            unsigned q = 0;
            for (unsigned i = 0; i < QSTR_REF_BITS; ++i) {
                q = (q << 1) | next_bit(&br);
            }
            put_qstr(&out, q);
        } else if (sym > 0) {
            put_symbol(&out, (unsigned)sym, 0);
        }
        if (out.p == before) {
            break;  // a code that yields nothing: the tables do not match this text
        }
    }
    *out.p = '\0';
    return buf;
}
