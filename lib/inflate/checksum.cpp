// Adler-32 and CRC-32 (see checksum.h).
//
// The CRC uses one 256-entry table built at compile time (so it sits in read-only memory) and
// takes a byte per step. Adler-32 defers its modulo: 5552 bytes is the longest run for which
// the second sum cannot overflow 32 bits before it is reduced.
#include "lib/inflate/checksum.h"

#include <cstring>

namespace {

constexpr uint32_t CRC32_POLYNOMIAL = 0xedb88320u;  // reflected form of 0x04c11db7
constexpr uint32_t ADLER_MODULUS = 65521u;          // the largest prime below 65536
constexpr size_t ADLER_RUN_MAX = 5552;

struct crc_table_t {
    uint32_t entry[256];
};

constexpr crc_table_t make_crc_table() {
    crc_table_t t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? CRC32_POLYNOMIAL ^ (c >> 1) : c >> 1;
        }
        t.entry[n] = c;
    }
    return t;
}

constexpr crc_table_t crc_table = make_crc_table();

}  // namespace

uint32_t inflate_crc32(uint32_t crc, const uint8_t *data, size_t len) {
    crc = ~crc;
    for (size_t i = 0; i < len; ++i) {
        crc = crc_table.entry[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    }
    return ~crc;
}

// Adds a block of ADLER_BLOCK_BYTES bytes to the two sums, a 32-bit word at a time. The
// bytes of a word are split into two words of two 16-bit lanes (bytes 0 and 2, bytes 1 and
// 3), so one addition sums two byte positions; `sum` collects the bytes of each position and
// `prefix` the sums of the words before each word, which is what the second sum needs:
// b gains n * a for the block's n bytes, 4 * prefix for the words before each word, and each
// word's own bytes weighted 4, 3, 2, 1. Over 16 words no lane passes 65535 (a prefix lane at
// most 120 * 255), and the results are the byte-by-byte sums exactly, so the deferred modulo
// keeps its bound. Little-endian byte order is assumed (the caller checks).
constexpr size_t ADLER_BLOCK_WORDS = 16;
constexpr size_t ADLER_BLOCK_BYTES = 4 * ADLER_BLOCK_WORDS;

static inline void adler_block(uint32_t *a_io, uint32_t *b_io, const uint8_t *data) {
    uint32_t sum_even = 0, sum_odd = 0;        // lanes: bytes 0 and 2, bytes 1 and 3
    uint32_t prefix_even = 0, prefix_odd = 0;  // the same, summed over the words before
    for (size_t k = 0; k < ADLER_BLOCK_WORDS; ++k) {
        uint32_t w;
        memcpy(&w, data + 4 * k, sizeof(w));
        prefix_even += sum_even;
        prefix_odd += sum_odd;
        sum_even += w & 0x00ff00ffu;
        sum_odd += (w >> 8) & 0x00ff00ffu;
    }
    uint32_t d0 = sum_even & 0xffff, d2 = sum_even >> 16;
    uint32_t d1 = sum_odd & 0xffff, d3 = sum_odd >> 16;
    uint32_t prefix = (prefix_even & 0xffff) + (prefix_even >> 16) + (prefix_odd & 0xffff) + (prefix_odd >> 16);
    uint32_t a = *a_io;
    *b_io += ADLER_BLOCK_BYTES * a + 4 * prefix + 4 * d0 + 3 * d1 + 2 * d2 + d3;
    *a_io = a + d0 + d1 + d2 + d3;
}

uint32_t inflate_adler32(uint32_t adler, const uint8_t *data, size_t len) {
    uint32_t a = adler & 0xffff;
    uint32_t b = adler >> 16;
    while (len > 0) {
        size_t run = len < ADLER_RUN_MAX ? len : ADLER_RUN_MAX;
        len -= run;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        while (run >= ADLER_BLOCK_BYTES) {
            adler_block(&a, &b, data);
            data += ADLER_BLOCK_BYTES;
            run -= ADLER_BLOCK_BYTES;
        }
#endif
        // Four bytes a step with the second sum's terms gathered (b gains 4a and the bytes
        // weighted 4, 3, 2, 1), so the two sums do not wait on each other byte by byte. The
        // weights keep the run bound: the same sums as one byte at a time.
        while (run >= 4) {
            uint32_t d0 = data[0], d1 = data[1], d2 = data[2], d3 = data[3];
            b += 4 * a + 4 * d0 + 3 * d1 + 2 * d2 + d3;
            a += d0 + d1 + d2 + d3;
            data += 4;
            run -= 4;
        }
        while (run > 0) {
            a += *data++;
            b += a;
            --run;
        }
        a %= ADLER_MODULUS;
        b %= ADLER_MODULUS;
    }
    return (b << 16) | a;
}
