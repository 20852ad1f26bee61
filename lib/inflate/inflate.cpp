// DEFLATE decompression (see inflate.h for the contract).
//
// The decoder is a small state machine over the blocks of the stream: block header, stored
// bytes or coded symbols, and after the final block the wrapper's check value. Because the
// whole input is in memory, only the output can run short, and it can do so only where a byte
// is about to be written: before a literal, inside a stored block or inside a back-reference.
// Those are the only places a run stops and resumes; the rest of the state (tables, bit
// buffer) simply stays in the record.
//
// Input bits are read ahead into a 32-bit buffer, least significant bit first, a byte at a
// time. At the end of the input nothing more is read, the missing bits read as zeros, and any
// code, extra-bit field or length that would need them is reported as truncated data. Where
// the stream returns to byte boundaries (stored blocks, the trailer) the whole bytes still in
// the bit buffer are handed back to the input pointer, since they are exactly the bytes just
// before it.
//
// Code sets follow the rules zlib applies, so that the same streams are accepted: an
// over-subscribed set is an error; an incomplete set is an error, except a literal/length or
// distance code that has a single code of one bit; a distance code may be empty (a block with
// no back-references); the literal/length code must have an end-of-block code.
#include "lib/inflate/inflate.h"

#include <cstring>

#include "lib/inflate/checksum.h"

#define INFLATE_INLINE __attribute__((always_inline)) inline
#define INFLATE_LIKELY(x) __builtin_expect(!!(x), 1)
#define INFLATE_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace {

enum state_t : uint8_t {
    STATE_BLOCK_HEADER,
    STATE_STORED,
    STATE_CODES,
    STATE_TRAILER,
    STATE_DONE,
    STATE_ERROR,
};

enum tables_t : uint8_t {
    TABLES_NONE,
    TABLES_FIXED,
    TABLES_DYNAMIC,
};

constexpr unsigned MAX_CODE_BITS = 15;
constexpr unsigned LITLEN_CODES_MAX = 286;  // what a dynamic block may declare
constexpr unsigned DIST_CODES_MAX = 30;
constexpr unsigned END_OF_BLOCK = 256;

// Base lengths and extra bits of the length symbols 257..285, and of the distance symbols.
const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the lengths of the code-length code.
const uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The bit buffer as local variables of a decoding function, written back when it returns.
struct bits_t {
    const uint8_t *src;
    const uint8_t *src_end;
    uint32_t buf;
    uint32_t cnt;

    explicit bits_t(const inflate_t *d) : src(d->src), src_end(d->src_end), buf(d->bitbuf), cnt(d->bitcnt) {}
    void store(inflate_t *d) const {
        d->src = src;
        d->bitbuf = buf;
        d->bitcnt = cnt;
    }
    // At least 25 bits in the buffer, unless the input has ended. With four input bytes at
    // hand they are loaded at once and as many whole bytes as fit are counted in; the bits
    // of a byte not counted yet are its own, so loading it again later changes nothing.
    INFLATE_INLINE void refill() {
        if (cnt > 24) {
            return;
        }
        if (INFLATE_LIKELY(src_end - src >= 4)) {
            uint32_t word = (uint32_t)src[0] | ((uint32_t)src[1] << 8) | ((uint32_t)src[2] << 16) |
                            ((uint32_t)src[3] << 24);
            buf |= word << cnt;
            src += (31 - cnt) >> 3;
            cnt |= 24;
            return;
        }
        while (cnt <= 24 && src < src_end) {
            buf |= (uint32_t)*src++ << cnt;
            cnt += 8;
        }
    }
    void drop(unsigned n) {
        buf >>= n;
        cnt -= n;
    }
    // n (at most 16) bits as a number, or -1 when the input ends first.
    int32_t take(unsigned n) {
        refill();
        if (cnt < n) {
            return -1;
        }
        uint32_t v = buf & ((1u << n) - 1);
        drop(n);
        return (int32_t)v;
    }
    // Drops the bits up to the next byte boundary and hands the whole bytes still buffered
    // back to the input.
    void align_and_unread() {
        drop(cnt & 7);
        src -= cnt / 8;
        buf = 0;
        cnt = 0;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Building codes.

static uint32_t reverse_bits(uint32_t code, unsigned len) {
    uint32_t r = 0;
    for (unsigned i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// What a code's fast-table entries carry beside the symbol and code length.
enum code_kind_t : uint8_t {
    CODE_PLAIN,   // the code-length code
    CODE_LITLEN,  // length symbols carry their base and extra-bit count
    CODE_DIST,    // distance symbols carry theirs
};

// Where the fields of a fast-table entry start (see inflate_litlen_code_t). A length or
// distance entry's base is never 0, so entries below ENTRY_BASE_ONE are literals, the end of
// a block or symbols invalid in data.
constexpr unsigned ENTRY_SYMBOL_SHIFT = 4;
constexpr unsigned ENTRY_LENGTH_EXTRA_SHIFT = 13;
constexpr unsigned ENTRY_DIST_EXTRA_SHIFT = 12;
constexpr unsigned ENTRY_BASE_SHIFT = 16;
constexpr uint32_t ENTRY_BASE_ONE = 1u << ENTRY_BASE_SHIFT;
constexpr uint32_t ENTRY_FIRST_NON_LITERAL = 256u << ENTRY_SYMBOL_SHIFT;

// The fields of a fast-table entry beyond its code length: the symbol and what it carries.
static INFLATE_INLINE uint32_t entry_info(code_kind_t kind, uint32_t sym) {
    uint32_t info = sym << ENTRY_SYMBOL_SHIFT;
    if (kind == CODE_LITLEN && sym > END_OF_BLOCK && sym - 257 < 29) {
        info |= ((uint32_t)length_extra[sym - 257] << ENTRY_LENGTH_EXTRA_SHIFT) |
                ((uint32_t)length_base[sym - 257] << ENTRY_BASE_SHIFT);
    } else if (kind == CODE_DIST && sym < 30) {
        info |= ((uint32_t)dist_extra[sym] << ENTRY_DIST_EXTRA_SHIFT) | ((uint32_t)dist_base[sym] << ENTRY_BASE_SHIFT);
    }
    return info;
}

// Builds the code of n symbols with the given code lengths (0: unused) into fast/count/symbol.
// False for a set zlib would refuse (see the file comment); `single_code_ok` allows the one
// incomplete set that literal/length and distance codes may have.
static bool build_code(uint32_t *fast, unsigned fast_bits, code_kind_t kind, uint16_t *count, uint16_t *symbol,
                       const uint8_t *lengths, unsigned n, bool single_code_ok) {
    memset(count, 0, 16 * sizeof(uint16_t));
    for (unsigned i = 0; i < n; ++i) {
        count[lengths[i]] += 1;
    }
    count[0] = 0;
    int32_t left = 1;  // codes still unassigned at the current length
    unsigned max_len = 0;
    for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
        left = left * 2 - count[len];
        if (left < 0) {
            return false;  // over-subscribed
        }
        if (count[len] != 0) {
            max_len = len;
        }
    }
    if (max_len != 0 && left > 0 && !(single_code_ok && max_len == 1)) {
        return false;  // incomplete
    }

    uint16_t offset[MAX_CODE_BITS + 2];
    offset[1] = 0;
    for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
        offset[len + 1] = (uint16_t)(offset[len] + count[len]);
    }
    for (unsigned i = 0; i < n; ++i) {
        if (lengths[i] != 0) {
            symbol[offset[lengths[i]]++] = (uint16_t)i;
        }
    }

    // Canonical codes are consecutive within a length, in symbol order; the table is indexed
    // by input bits, which arrive in the reverse order of the code's bits.
    memset(fast, 0, ((size_t)1 << fast_bits) * sizeof(uint32_t));
    uint32_t code = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= fast_bits; ++len) {
        for (unsigned k = 0; k < count[len]; ++k) {
            uint32_t entry = entry_info(kind, symbol[index++]) | len;
            for (uint32_t j = reverse_bits(code, len); j < (1u << fast_bits); j += 1u << len) {
                fast[j] = entry;
            }
            ++code;
        }
        code <<= 1;
    }
    return true;
}

// Decodes a code longer than the fast table covers, bit by bit from `bits` (the next input
// bits); the symbol, with its length in *len, or -1 for a bit pattern with no code.
static int32_t decode_slow(uint32_t bits, const uint16_t *count, const uint16_t *symbol, unsigned *len) {
    int32_t code = 0;   // the bits so far, as a code of length l
    int32_t first = 0;  // the first code of length l
    int32_t index = 0;  // position of that first code among the symbols
    for (unsigned l = 1; l <= MAX_CODE_BITS; ++l) {
        code |= (int32_t)((bits >> (l - 1)) & 1);
        int32_t c = count[l];
        if (code - first < c) {
            *len = l;
            return symbol[index + code - first];
        }
        index += c;
        first = (first + c) << 1;
        code <<= 1;
    }
    return -1;
}

// The next symbol of a code, leaving it unread, with its code length in *len; -1 for an
// invalid code or truncated input.
template <typename Code, unsigned FAST_BITS>
static INFLATE_INLINE int32_t peek_symbol(bits_t &b, const Code &c, unsigned *len) {
    b.refill();
    uint32_t entry = c.fast[b.buf & ((1u << FAST_BITS) - 1)];
    int32_t sym;
    if (INFLATE_LIKELY(entry != 0)) {
        *len = entry & 15;
        // The symbol field: 9 bits for a literal/length code, 5 below a distance's extra bits.
        constexpr uint32_t symbol_mask = sizeof(c.symbol) / sizeof(c.symbol[0]) > 32 ? 0x1ff : 0x1f;
        sym = (int32_t)((entry >> ENTRY_SYMBOL_SHIFT) & symbol_mask);
    } else {
        sym = decode_slow(b.buf, c.count, c.symbol, len);
        if (sym < 0) {
            return -1;
        }
    }
    if (INFLATE_UNLIKELY(*len > b.cnt)) {
        return -1;  // the code runs past the end of the input
    }
    return sym;
}

// The next symbol of a code, or -1 for an invalid code or truncated input.
template <typename Code, unsigned FAST_BITS>
static INFLATE_INLINE int32_t decode_symbol(bits_t &b, const Code &c) {
    unsigned len;
    int32_t sym = peek_symbol<Code, FAST_BITS>(b, c, &len);
    if (sym >= 0) {
        b.drop(len);
    }
    return sym;
}

static void build_fixed_tables(inflate_t *d) {
    uint8_t lengths[288];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    build_code(d->litlen.fast, INFLATE_LITLEN_FAST_BITS, CODE_LITLEN, d->litlen.count, d->litlen.symbol, lengths, 288,
               false);
    // Distance symbols 30 and 31 take part in the code but are invalid in data.
    memset(lengths, 5, 32);
    build_code(d->dist.fast, INFLATE_DIST_FAST_BITS, CODE_DIST, d->dist.count, d->dist.symbol, lengths, 32, false);
    d->tables = TABLES_FIXED;
}

// Reads the code definitions of a dynamic block and builds its tables: 1, or an error.
static int read_dynamic_tables(inflate_t *d, bits_t &b) {
    int32_t hlit = b.take(5);
    int32_t hdist = b.take(5);
    int32_t hclen = b.take(4);
    if (hlit < 0 || hdist < 0 || hclen < 0) {
        return INFLATE_DATA_ERROR;
    }
    unsigned n_litlen = (unsigned)hlit + 257;
    unsigned n_dist = (unsigned)hdist + 1;
    if (n_litlen > LITLEN_CODES_MAX || n_dist > DIST_CODES_MAX) {
        return INFLATE_DATA_ERROR;
    }
    uint8_t lengths[LITLEN_CODES_MAX + DIST_CODES_MAX];
    memset(lengths, 0, 19);
    for (int32_t i = 0; i < hclen + 4; ++i) {
        int32_t len = b.take(3);
        if (len < 0) {
            return INFLATE_DATA_ERROR;
        }
        lengths[code_length_order[i]] = (uint8_t)len;
    }
    // The code-length code is built in the literal/length tables, which are rebuilt below.
    d->tables = TABLES_NONE;
    if (!build_code(d->litlen.fast, INFLATE_LITLEN_FAST_BITS, CODE_PLAIN, d->litlen.count, d->litlen.symbol, lengths,
                    19, false)) {
        return INFLATE_DATA_ERROR;
    }

    // The literal/length and distance code lengths form one sequence: a repeat may cross
    // from one into the other.
    unsigned total = n_litlen + n_dist;
    unsigned i = 0;
    while (i < total) {
        int32_t sym = decode_symbol<inflate_litlen_code_t, INFLATE_LITLEN_FAST_BITS>(b, d->litlen);
        if (sym < 0) {
            return INFLATE_DATA_ERROR;
        }
        if (sym < 16) {
            lengths[i++] = (uint8_t)sym;
            continue;
        }
        uint8_t value = 0;
        int32_t repeat;
        if (sym == 16) {
            if (i == 0) {
                return INFLATE_DATA_ERROR;  // nothing to repeat
            }
            value = lengths[i - 1];
            repeat = b.take(2);
            repeat = repeat < 0 ? -1 : repeat + 3;
        } else if (sym == 17) {
            repeat = b.take(3);
            repeat = repeat < 0 ? -1 : repeat + 3;
        } else {
            repeat = b.take(7);
            repeat = repeat < 0 ? -1 : repeat + 11;
        }
        if (repeat < 0 || i + (unsigned)repeat > total) {
            return INFLATE_DATA_ERROR;
        }
        memset(lengths + i, value, (size_t)repeat);
        i += (unsigned)repeat;
    }
    if (lengths[END_OF_BLOCK] == 0) {
        return INFLATE_DATA_ERROR;
    }
    if (!build_code(d->litlen.fast, INFLATE_LITLEN_FAST_BITS, CODE_LITLEN, d->litlen.count, d->litlen.symbol, lengths,
                    n_litlen, true) ||
        !build_code(d->dist.fast, INFLATE_DIST_FAST_BITS, CODE_DIST, d->dist.count, d->dist.symbol, lengths + n_litlen,
                    n_dist, true)) {
        return INFLATE_DATA_ERROR;
    }
    d->tables = TABLES_DYNAMIC;
    return 1;
}

// ---------------------------------------------------------------------------
// Blocks.

// Reads a block header and makes ready for its contents: 1, or an error.
static int read_block_header(inflate_t *d) {
    bits_t b(d);
    int32_t header = b.take(3);
    int result = 1;
    if (header < 0) {
        result = INFLATE_DATA_ERROR;
    } else {
        d->last_block = (uint8_t)(header & 1);
        switch (header >> 1) {
            case 0: {
                b.align_and_unread();
                if (b.src_end - b.src < 4) {
                    result = INFLATE_DATA_ERROR;
                    break;
                }
                uint32_t len = (uint32_t)b.src[0] | ((uint32_t)b.src[1] << 8);
                uint32_t nlen = (uint32_t)b.src[2] | ((uint32_t)b.src[3] << 8);
                b.src += 4;
                if (len != (~nlen & 0xffff)) {
                    result = INFLATE_DATA_ERROR;
                    break;
                }
                d->stored_left = len;
                d->state = STATE_STORED;
                break;
            }
            case 1:
                if (d->tables != TABLES_FIXED) {
                    build_fixed_tables(d);
                }
                d->state = STATE_CODES;
                break;
            case 2:
                result = read_dynamic_tables(d, b);
                d->state = STATE_CODES;
                break;
            default:
                result = INFLATE_DATA_ERROR;  // reserved block type
                break;
        }
    }
    b.store(d);
    return result;
}

// Measuring mode: one output byte into the window.
static INFLATE_INLINE void put_window(inflate_t *d, uint8_t b) {
    d->window[d->total_out & d->window_mask] = b;
    d->total_out += 1;
}

// Copies stored bytes: 1 when the block is done, 0 when the output is full, or an error.
static int copy_stored(inflate_t *d) {
    if (d->window != nullptr) {
        size_t avail = (size_t)(d->src_end - d->src);
        if (avail < d->stored_left) {
            return INFLATE_DATA_ERROR;
        }
        for (uint32_t i = 0; i < d->stored_left; ++i) {
            put_window(d, d->src[i]);
        }
        d->src += d->stored_left;
        d->stored_left = 0;
        return 1;
    }
    size_t room = (size_t)(d->dest_limit - d->dest);
    size_t avail = (size_t)(d->src_end - d->src);
    size_t n = d->stored_left;
    if (n > room) {
        n = room;
    }
    if (n > avail) {
        n = avail;
    }
    memcpy(d->dest, d->src, n);
    d->dest += n;
    d->src += n;
    d->stored_left -= (uint32_t)n;
    if (d->stored_left == 0) {
        return 1;
    }
    return n == avail ? INFLATE_DATA_ERROR : INFLATE_OUTPUT_FULL;
}

// Copies n bytes from dist bytes back; source and destination may overlap (a run).
static INFLATE_INLINE void copy_match(uint8_t *dest, uint32_t dist, uint32_t n) {
    const uint8_t *from = dest - dist;
    if (dist >= n && n >= 16) {
        memcpy(dest, from, n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        dest[i] = from[i];
    }
}

// Decodes a coded block in measuring mode: 1 at its end, or an error. Back-references copy
// round the window; the hot path of real decompression is decode_codes.
static int measure_codes(inflate_t *d) {
    bits_t b(d);
    int result;
    for (;;) {
        int32_t sym = decode_symbol<inflate_litlen_code_t, INFLATE_LITLEN_FAST_BITS>(b, d->litlen);
        if (sym < 0) {
            result = INFLATE_DATA_ERROR;
            break;
        }
        if (sym < 256) {
            put_window(d, (uint8_t)sym);
            continue;
        }
        if (sym == END_OF_BLOCK) {
            result = 1;
            break;
        }
        sym -= 257;
        int32_t extra = sym < 29 ? b.take(length_extra[sym]) : -1;
        int32_t dsym = extra < 0 ? -1 : decode_symbol<inflate_dist_code_t, INFLATE_DIST_FAST_BITS>(b, d->dist);
        int32_t dextra = dsym < 0 || dsym >= 30 ? -1 : b.take(dist_extra[dsym]);
        if (dextra < 0) {
            result = INFLATE_DATA_ERROR;
            break;
        }
        uint32_t length = length_base[sym] + (uint32_t)extra;
        uint32_t dist = dist_base[dsym] + (uint32_t)dextra;
        if (dist > d->total_out) {
            result = INFLATE_DATA_ERROR;
            break;
        }
        for (uint32_t i = 0; i < length; ++i) {
            put_window(d, d->window[(d->total_out - dist) & d->window_mask]);
        }
    }
    b.store(d);
    return result;
}

// The fast loop runs while every read and write of its longest step is known to be in bounds,
// so it checks input and output room once per step instead of per bit field and byte. A step
// is at most two literals or one back-reference: four refills, each advancing at most 3 bytes
// and loading the 4 bytes at src, so 12 + 4 input bytes; and a back-reference of 258 bytes,
// which copy_match_fast may overrun by up to 7 bytes.
constexpr ptrdiff_t FAST_INPUT_MIN = 20;
constexpr ptrdiff_t FAST_OUTPUT_MIN = 258 + 8;

// Copies a back-reference of n bytes from dist bytes back, writing up to 7 bytes beyond it
// (bytes the following symbols overwrite): 8 bytes at a time whenever the source and
// destination of one step cannot overlap, so a short match is one step.
static INFLATE_INLINE void copy_match_fast(uint8_t *dest, uint32_t dist, uint32_t n) {
    const uint8_t *from = dest - dist;
    if (INFLATE_LIKELY(dist >= 8)) {
        uint8_t *const end = dest + n;
        do {
            memcpy(dest, from, 8);
            dest += 8;
            from += 8;
        } while (dest < end);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        dest[i] = from[i];
    }
}

// Loads the next input word into the bit buffer without a check: at least 24 bits are then
// buffered. The caller guarantees 4 readable bytes at src.
static INFLATE_INLINE void refill_unchecked(bits_t &b) {
    uint32_t word;
    memcpy(&word, b.src, 4);
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    b.buf |= word << b.cnt;
    b.src += (31 - b.cnt) >> 3;
    b.cnt |= 24;
}

// For a code longer than the fast table covers: decodes it, drops its bits, refills the
// buffer and makes in *entry what a table entry would hold, with a code length of 0, so the
// fast loop goes on as for a table code. False for a bit pattern with no code.
template <typename Code>
static bool long_code_entry(bits_t &b, const Code &c, code_kind_t kind, uint32_t *entry) {
    unsigned len;
    int32_t sym = decode_slow(b.buf, c.count, c.symbol, &len);
    if (sym < 0) {
        return false;
    }
    b.drop(len);
    refill_unchecked(b);
    *entry = entry_info(kind, (uint32_t)sym);
    return true;
}

// Decodes symbols while there is room for the longest step (see FAST_INPUT_MIN), writing at
// *destp: 1 at the end of the block, an error, or 0 to let the careful loop go on from there.
// Its errors are those the careful loop reports for the same data.
static int decode_codes_fast(inflate_t *d, bits_t &b, uint8_t **destp) {
    uint8_t *dest = *destp;
    uint8_t *const limit = d->dest_limit;
    uint8_t *const start = d->dest_start;
    const uint32_t *const litlen_fast = d->litlen.fast;
    const uint32_t *const dist_fast = d->dist.fast;
    int result = 0;
    // The careful refill buffers 32 bits only once fewer than 4 input bytes remain, where
    // this loop does not run; refill_unchecked needs fewer than 32.
    if (b.cnt >= 32) {
        return 0;
    }
    while (b.src_end - b.src >= FAST_INPUT_MIN && limit - dest >= FAST_OUTPUT_MIN) {
        refill_unchecked(b);
        uint32_t entry = litlen_fast[b.buf & ((1u << INFLATE_LITLEN_FAST_BITS) - 1)];
        if (INFLATE_UNLIKELY(entry == 0) && !long_code_entry(b, d->litlen, CODE_LITLEN, &entry)) {
            result = INFLATE_DATA_ERROR;
            break;
        }
        b.drop(entry & 15);
        if (entry < ENTRY_FIRST_NON_LITERAL) {
            *dest++ = (uint8_t)(entry >> ENTRY_SYMBOL_SHIFT);
            // At least 24 - 10 bits are left, enough for any code the table holds: a second
            // literal without a refill.
            entry = litlen_fast[b.buf & ((1u << INFLATE_LITLEN_FAST_BITS) - 1)];
            if (entry != 0 && entry < ENTRY_FIRST_NON_LITERAL) {
                b.drop(entry & 15);
                *dest++ = (uint8_t)(entry >> ENTRY_SYMBOL_SHIFT);
            }
            continue;
        }
        if (INFLATE_UNLIKELY(entry < ENTRY_BASE_ONE)) {
            // The end of the block, or symbol 286 or 287.
            result = (entry >> ENTRY_SYMBOL_SHIFT) == END_OF_BLOCK ? 1 : INFLATE_DATA_ERROR;
            break;
        }
        // At least 24 - 10 bits remain: enough for the 5 extra bits at most of a length.
        unsigned extra = (entry >> ENTRY_LENGTH_EXTRA_SHIFT) & 7;
        uint32_t length = (entry >> ENTRY_BASE_SHIFT) + (b.buf & ((1u << extra) - 1));
        b.drop(extra);

        refill_unchecked(b);
        entry = dist_fast[b.buf & ((1u << INFLATE_DIST_FAST_BITS) - 1)];
        if (INFLATE_UNLIKELY(entry == 0) && !long_code_entry(b, d->dist, CODE_DIST, &entry)) {
            result = INFLATE_DATA_ERROR;
            break;
        }
        b.drop(entry & 15);
        if (INFLATE_UNLIKELY(entry < ENTRY_BASE_ONE)) {
            result = INFLATE_DATA_ERROR;  // distance symbol 30 or 31
            break;
        }
        // At least 24 - 8 bits remain: enough for the 13 extra bits at most of a distance.
        extra = (entry >> ENTRY_DIST_EXTRA_SHIFT) & 15;
        uint32_t dist = (entry >> ENTRY_BASE_SHIFT) + (b.buf & ((1u << extra) - 1));
        b.drop(extra);
        if (INFLATE_UNLIKELY(dist > (uint32_t)(dest - start))) {
            result = INFLATE_DATA_ERROR;  // reaches back before the start of the output
            break;
        }
        copy_match_fast(dest, dist, length);
        dest += length;
    }
    *destp = dest;
    return result;
}

// Decodes the symbols of a coded block: 1 at its end, 0 when the output is full, or an error.
static int decode_codes(inflate_t *d) {
    if (d->window != nullptr) {
        return measure_codes(d);
    }
    uint8_t *dest = d->dest;
    uint8_t *const limit = d->dest_limit;
    uint8_t *const start = d->dest_start;
    int result;
    if (d->match_left != 0) {
        uint32_t n = d->match_left;
        if (n > (uint32_t)(limit - dest)) {
            n = (uint32_t)(limit - dest);
        }
        copy_match(dest, d->match_dist, n);
        dest += n;
        d->match_left -= n;
        if (d->match_left != 0) {
            d->dest = dest;
            return INFLATE_OUTPUT_FULL;
        }
    }
    bits_t b(d);
    result = decode_codes_fast(d, b, &dest);
    if (result != 0) {
        b.store(d);
        d->dest = dest;
        return result;
    }
    for (;;) {
        if (INFLATE_UNLIKELY(dest == limit)) {
            // Full: the block may still end here, which needs no room (so a buffer of exactly
            // the output's size suffices); any other symbol waits for more room.
            unsigned len;
            if (peek_symbol<inflate_litlen_code_t, INFLATE_LITLEN_FAST_BITS>(b, d->litlen, &len) == END_OF_BLOCK) {
                b.drop(len);
                result = 1;
            } else {
                result = INFLATE_OUTPUT_FULL;
            }
            break;
        }
        int32_t sym = decode_symbol<inflate_litlen_code_t, INFLATE_LITLEN_FAST_BITS>(b, d->litlen);
        if (sym < 256) {
            if (INFLATE_UNLIKELY(sym < 0)) {
                result = INFLATE_DATA_ERROR;
                break;
            }
            *dest++ = (uint8_t)sym;
            continue;
        }
        if (sym == END_OF_BLOCK) {
            result = 1;
            break;
        }
        sym -= 257;
        if (INFLATE_UNLIKELY(sym >= 29)) {
            result = INFLATE_DATA_ERROR;
            break;
        }
        uint32_t length = length_base[sym];
        unsigned extra = length_extra[sym];
        if (extra != 0) {
            int32_t v = b.take(extra);
            if (INFLATE_UNLIKELY(v < 0)) {
                result = INFLATE_DATA_ERROR;
                break;
            }
            length += (uint32_t)v;
        }
        int32_t dsym = decode_symbol<inflate_dist_code_t, INFLATE_DIST_FAST_BITS>(b, d->dist);
        if (INFLATE_UNLIKELY(dsym < 0 || dsym >= 30)) {
            result = INFLATE_DATA_ERROR;
            break;
        }
        uint32_t dist = dist_base[dsym];
        extra = dist_extra[dsym];
        if (extra != 0) {
            int32_t v = b.take(extra);
            if (INFLATE_UNLIKELY(v < 0)) {
                result = INFLATE_DATA_ERROR;
                break;
            }
            dist += (uint32_t)v;
        }
        if (INFLATE_UNLIKELY(dist > (uint32_t)(dest - start))) {
            result = INFLATE_DATA_ERROR;  // reaches back before the start of the output
            break;
        }
        uint32_t n = length;
        if (n > (uint32_t)(limit - dest)) {
            n = (uint32_t)(limit - dest);
        }
        copy_match(dest, dist, n);
        dest += n;
        if (INFLATE_UNLIKELY(n < length)) {
            d->match_left = length - n;
            d->match_dist = dist;
            result = INFLATE_OUTPUT_FULL;
            break;
        }
    }
    b.store(d);
    d->dest = dest;
    return result;
}

// ---------------------------------------------------------------------------
// Wrappers and check values.

static uint32_t load_be32(const uint8_t *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static uint32_t load_le32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Brings the check value up to date with the output written since the last call.
static void update_checksum(inflate_t *d) {
    if (d->window != nullptr) {
        return;  // measuring: the output is not kept
    }
    size_t len = inflate_output_len(d);
    const uint8_t *from = d->dest_start + d->checksummed;
    size_t n = len - d->checksummed;
    if (d->wrapper == INFLATE_ZLIB) {
        d->checksum = inflate_adler32(d->checksum, from, n);
    } else if (d->wrapper == INFLATE_GZIP) {
        d->checksum = inflate_crc32(d->checksum, from, n);
    }
    d->checksummed = len;
}

static int check_trailer(inflate_t *d) {
    bits_t b(d);
    b.align_and_unread();
    b.store(d);
    size_t avail = (size_t)(d->src_end - d->src);
    if (d->window != nullptr) {
        size_t trailer = d->wrapper == INFLATE_ZLIB ? 4 : d->wrapper == INFLATE_GZIP ? 8 : 0;
        return avail < trailer ? INFLATE_DATA_ERROR : INFLATE_DONE;
    }
    if (d->wrapper == INFLATE_ZLIB) {
        if (avail < 4) {
            return INFLATE_DATA_ERROR;
        }
        bool good = load_be32(d->src) == d->checksum;
        d->src += 4;
        return good ? INFLATE_DONE : INFLATE_CHECKSUM_ERROR;
    }
    if (d->wrapper == INFLATE_GZIP) {
        if (avail < 8) {
            return INFLATE_DATA_ERROR;
        }
        // The CRC, then the length modulo 2^32.
        bool good = load_le32(d->src) == d->checksum && load_le32(d->src + 4) == (uint32_t)inflate_output_len(d);
        d->src += 8;
        return good ? INFLATE_DONE : INFLATE_CHECKSUM_ERROR;
    }
    return INFLATE_DONE;
}

void inflate_init(inflate_t *d, const void *src, size_t len) {
    memset(d, 0, sizeof(*d));
    d->src = (const uint8_t *)src;
    d->src_end = d->src + len;
    d->wrapper = INFLATE_RAW;
    d->state = STATE_BLOCK_HEADER;
    d->tables = TABLES_NONE;
}

int inflate_zlib_header(inflate_t *d) {
    if (d->src_end - d->src < 2) {
        return INFLATE_DATA_ERROR;
    }
    uint32_t cmf = d->src[0];
    uint32_t flg = d->src[1];
    // Method 8 (deflate), a window of at most 32 KB, and the header check.
    if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0) {
        return INFLATE_DATA_ERROR;
    }
    if (flg & 0x20) {
        return INFLATE_DICTIONARY_ERROR;
    }
    d->src += 2;
    d->wrapper = INFLATE_ZLIB;
    d->checksum = INFLATE_ADLER32_INIT;
    return 0;
}

// Skips a zero-terminated field of the gzip header; false if the input ends inside it.
static bool skip_string(const uint8_t **p, const uint8_t *end) {
    const uint8_t *zero = (const uint8_t *)memchr(*p, 0, (size_t)(end - *p));
    if (zero == nullptr) {
        return false;
    }
    *p = zero + 1;
    return true;
}

int inflate_gzip_header(inflate_t *d) {
    enum { FHCRC = 0x02, FEXTRA = 0x04, FNAME = 0x08, FCOMMENT = 0x10, FRESERVED = 0xe0 };
    const uint8_t *p = d->src;
    const uint8_t *end = d->src_end;
    // Magic, method 8, flags, modification time, extra flags, operating system.
    if (end - p < 10 || p[0] != 0x1f || p[1] != 0x8b || p[2] != 8 || (p[3] & FRESERVED) != 0) {
        return INFLATE_DATA_ERROR;
    }
    uint8_t flags = p[3];
    p += 10;
    if (flags & FEXTRA) {
        if (end - p < 2) {
            return INFLATE_DATA_ERROR;
        }
        size_t xlen = (size_t)p[0] | ((size_t)p[1] << 8);
        p += 2;
        if ((size_t)(end - p) < xlen) {
            return INFLATE_DATA_ERROR;
        }
        p += xlen;
    }
    if ((flags & FNAME) && !skip_string(&p, end)) {
        return INFLATE_DATA_ERROR;
    }
    if ((flags & FCOMMENT) && !skip_string(&p, end)) {
        return INFLATE_DATA_ERROR;
    }
    if (flags & FHCRC) {
        if (end - p < 2) {
            return INFLATE_DATA_ERROR;
        }
        // The low 16 bits of the CRC-32 of the header up to here.
        uint32_t crc = inflate_crc32(INFLATE_CRC32_INIT, d->src, (size_t)(p - d->src));
        if ((uint32_t)(p[0] | (p[1] << 8)) != (crc & 0xffff)) {
            return INFLATE_CHECKSUM_ERROR;
        }
        p += 2;
    }
    d->src = p;
    d->wrapper = INFLATE_GZIP;
    d->checksum = INFLATE_CRC32_INIT;
    return 0;
}

void inflate_set_output(inflate_t *d, uint8_t *buf, size_t used, size_t size) {
    d->dest_start = buf;
    d->dest = buf + used;
    d->dest_limit = buf + size;
}

void inflate_set_window(inflate_t *d, uint8_t *buf, size_t size) {
    d->window = buf;
    d->window_mask = (uint32_t)(size - 1);
    d->total_out = 0;
}

int inflate_run(inflate_t *d) {
    for (;;) {
        int r;
        switch (d->state) {
            case STATE_BLOCK_HEADER:
                r = read_block_header(d);
                break;
            case STATE_STORED:
                r = copy_stored(d);
                if (r == 1) {
                    d->state = d->last_block ? STATE_TRAILER : STATE_BLOCK_HEADER;
                }
                break;
            case STATE_CODES:
                r = decode_codes(d);
                if (r == 1) {
                    d->state = d->last_block ? STATE_TRAILER : STATE_BLOCK_HEADER;
                }
                break;
            case STATE_TRAILER:
                update_checksum(d);
                r = check_trailer(d);
                if (r == INFLATE_DONE) {
                    d->state = STATE_DONE;
                }
                break;
            case STATE_DONE:
                return INFLATE_DONE;
            default:
                return d->error;
        }
        if (r < 0) {
            d->state = STATE_ERROR;
            d->error = (int8_t)r;
            return r;
        }
        if (r == INFLATE_OUTPUT_FULL) {
            update_checksum(d);
            return r;
        }
    }
}
