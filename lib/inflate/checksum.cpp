// Adler-32 and CRC-32 (see checksum.h).
//
// The CRC uses one 256-entry table built at compile time (so it sits in read-only memory) and
// takes a byte per step. Adler-32 defers its modulo: 5552 bytes is the longest run for which
// the second sum cannot overflow 32 bits before it is reduced.
#include "lib/inflate/checksum.h"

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

uint32_t inflate_adler32(uint32_t adler, const uint8_t *data, size_t len) {
    uint32_t a = adler & 0xffff;
    uint32_t b = adler >> 16;
    while (len > 0) {
        size_t run = len < ADLER_RUN_MAX ? len : ADLER_RUN_MAX;
        len -= run;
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
