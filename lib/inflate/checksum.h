// The two running checksums of the compressed-data wrappers: Adler-32 (RFC 1950, zlib) and
// the CRC-32 of ISO 3309 (RFC 1952, gzip). Both continue from a previous value, so data can
// be summed in pieces; nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// The initial values, for a checksum of no data.
#define INFLATE_ADLER32_INIT (1u)
#define INFLATE_CRC32_INIT (0u)

// The Adler-32 of the bytes summed so far (`adler`) followed by len bytes at data.
uint32_t inflate_adler32(uint32_t adler, const uint8_t *data, size_t len);
// The CRC-32 of the bytes summed so far (`crc`) followed by len bytes at data.
uint32_t inflate_crc32(uint32_t crc, const uint8_t *data, size_t len);
