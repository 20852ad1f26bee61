// A DEFLATE decompressor (RFC 1951) with the zlib (RFC 1950) and gzip (RFC 1952) wrappers,
// for compressed data held whole in one buffer.
//
// The whole output stays in the caller's destination buffer: back-references copy from the
// bytes already written there, so no separate window is kept and the decompressor's own
// memory is the fixed-size inflate_t record (its code tables, about 5.9 KB). Decompression
// stops when the destination is full; the caller may then hand over a larger buffer that
// holds the same bytes (inflate_set_output) and continue where it stopped.
//
// A second mode measures a stream instead: the output goes round a window of the last 32 KB
// or more (inflate_set_window) and only its length is kept, so a caller short of memory can
// learn the exact size before it decompresses into a buffer of that size.
//
// Every read of the input and every write or back-reference in the output is checked against
// its buffer, so corrupt or truncated data ends in an error code, never outside the buffers.
// Nothing here allocates, and the library knows nothing of the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

// Results of inflate_run (and, for the negative ones, of the header parsers).
enum {
    INFLATE_DONE = 1,         // the stream ended and its check values matched
    INFLATE_OUTPUT_FULL = 0,  // the destination is full: give more room and run again
    INFLATE_DATA_ERROR = -3,  // malformed or truncated data or header
    INFLATE_CHECKSUM_ERROR = -4,
    INFLATE_DICTIONARY_ERROR = -5,  // the zlib stream needs a preset dictionary
};

enum inflate_wrapper_t : uint8_t {
    INFLATE_RAW = 0,  // bare DEFLATE blocks, no header or check value
    INFLATE_ZLIB = 1,
    INFLATE_GZIP = 2,
};

#define INFLATE_LITLEN_FAST_BITS (10)
#define INFLATE_DIST_FAST_BITS (8)

// A canonical Huffman code: codes of up to FAST_BITS bits are found with one look-up of the
// next input bits in `fast` (code length in bits 0-3, symbol from bit 4, 0 for a longer or
// unused code; for a length or distance symbol, its extra-bit count from bit 13 or 12 and its
// base value in the top 16 bits); longer ones are decoded from the count of codes per length
// and the symbols in code order.
struct inflate_litlen_code_t {
    uint32_t fast[1 << INFLATE_LITLEN_FAST_BITS];
    uint16_t count[16];
    uint16_t symbol[288];
};

struct inflate_dist_code_t {
    uint32_t fast[1 << INFLATE_DIST_FAST_BITS];
    uint16_t count[16];
    uint16_t symbol[32];
};

// The decompressor's state. Fields are the library's own; use the functions below.
struct inflate_t {
    const uint8_t *src;  // next unread input byte
    const uint8_t *src_end;
    uint8_t *dest_start;  // the output so far is [dest_start, dest)
    uint8_t *dest;
    uint8_t *dest_limit;
    uint8_t *window;       // measuring mode: the output's last bytes, at total_out & window_mask
    uint32_t window_mask;
    size_t total_out;      // measuring mode: the output length so far
    uint32_t bitbuf;  // input bits read ahead, the next one in bit 0
    uint32_t bitcnt;
    uint32_t checksum;      // of the first `checksummed` output bytes
    size_t checksummed;
    uint32_t stored_left;  // bytes of the current stored block still to copy
    uint32_t match_left;   // bytes of a back-reference still to copy
    uint32_t match_dist;
    uint8_t wrapper;
    uint8_t state;
    uint8_t last_block;  // the block being decoded is the final one
    uint8_t tables;      // which codes the tables hold (fixed, dynamic or none)
    int8_t error;        // the error code once one has been met
    inflate_litlen_code_t litlen;
    inflate_dist_code_t dist;
};

// Prepares `d` to read len bytes at src as raw DEFLATE data. The input must stay in place
// and unchanged until decompression ends.
void inflate_init(inflate_t *d, const void *src, size_t len);
// Read the zlib or gzip header at the start of the input and expect that wrapper's check
// value at the end. Return 0, or INFLATE_DATA_ERROR for a malformed header (gzip:
// INFLATE_CHECKSUM_ERROR for a wrong header check, zlib: INFLATE_DICTIONARY_ERROR when a
// preset dictionary is needed).
int inflate_zlib_header(inflate_t *d);
int inflate_gzip_header(inflate_t *d);
// Sets the destination: `size` bytes at buf, of which the first `used` are the output so far
// (the caller copied them there from the previous buffer, or used is 0 at the start).
void inflate_set_output(inflate_t *d, uint8_t *buf, size_t used, size_t size);
// Switches to measuring mode, before the first inflate_run: the output is written round the
// `size` bytes at buf (a power of two, at least 32768), which hold the last output bytes for
// back-references; inflate_run never reports the output full, and check values are not
// compared (a decompression proper does that). The length is inflate_measured_len.
void inflate_set_window(inflate_t *d, uint8_t *buf, size_t size);
static inline size_t inflate_measured_len(const inflate_t *d) {
    return d->total_out;
}
// Decompresses until the stream ends (INFLATE_DONE), the destination is full
// (INFLATE_OUTPUT_FULL) or the data is found bad (a negative INFLATE_* code, which every later
// call returns too). Input after the end of the stream is left unread.
int inflate_run(inflate_t *d);
// Bytes of output so far.
static inline size_t inflate_output_len(const inflate_t *d) {
    return (size_t)(d->dest - d->dest_start);
}
