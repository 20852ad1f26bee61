// Wire constants of the network block device protocol as the drive's server speaks it:
// the fixed newstyle handshake with option haggling, and simple (not structured) replies in
// the transmission phase. Every number on the wire is big-endian.
#pragma once

#include <cstdint>

// Handshake greeting and option framing.
#define NBD_MAGIC_INIT UINT64_C(0x4e42444d41474943)       // "NBDMAGIC"
#define NBD_MAGIC_OPTION UINT64_C(0x49484156454F5054)     // "IHAVEOPT"
#define NBD_MAGIC_OPTION_REPLY UINT64_C(0x0003e889045565a9)

// Handshake flags sent by the server, and the client's answer.
#define NBD_FLAG_FIXED_NEWSTYLE 0x0001u
#define NBD_FLAG_NO_ZEROES 0x0002u
#define NBD_FLAG_C_FIXED_NEWSTYLE 0x00000001u
#define NBD_FLAG_C_NO_ZEROES 0x00000002u

// Options.
#define NBD_OPT_EXPORT_NAME 1u
#define NBD_OPT_ABORT 2u
#define NBD_OPT_LIST 3u
#define NBD_OPT_INFO 6u
#define NBD_OPT_GO 7u

// Option reply types; errors have bit 31 set.
#define NBD_REP_ACK 1u
#define NBD_REP_SERVER 2u
#define NBD_REP_INFO 3u
#define NBD_REP_ERR_UNSUP 0x80000001u
#define NBD_REP_ERR_POLICY 0x80000002u
#define NBD_REP_ERR_INVALID 0x80000003u
#define NBD_REP_ERR_UNKNOWN 0x80000006u
#define NBD_REP_ERR_SHUTDOWN 0x80000007u

// Information items of NBD_OPT_INFO and NBD_OPT_GO.
#define NBD_INFO_EXPORT 0u
#define NBD_INFO_NAME 1u
#define NBD_INFO_DESCRIPTION 2u
#define NBD_INFO_BLOCK_SIZE 3u

// Transmission flags of an export.
#define NBD_FLAG_HAS_FLAGS (1u << 0)
#define NBD_FLAG_READ_ONLY (1u << 1)
#define NBD_FLAG_SEND_FLUSH (1u << 2)
#define NBD_FLAG_SEND_FUA (1u << 3)
#define NBD_FLAG_SEND_TRIM (1u << 5)

// Requests and simple replies.
#define NBD_MAGIC_REQUEST UINT32_C(0x25609513)
#define NBD_MAGIC_SIMPLE_REPLY UINT32_C(0x67446698)
#define NBD_REQUEST_HEADER_SIZE 28u
#define NBD_SIMPLE_REPLY_SIZE 16u

#define NBD_CMD_READ 0u
#define NBD_CMD_WRITE 1u
#define NBD_CMD_DISC 2u
#define NBD_CMD_FLUSH 3u
#define NBD_CMD_TRIM 4u

#define NBD_CMD_FLAG_FUA (1u << 0)

// Error numbers of replies: the protocol fixes them, whatever the host's errno values are.
#define NBD_EPERM 1u
#define NBD_EIO 5u
#define NBD_ENOMEM 12u
#define NBD_EINVAL 22u
#define NBD_ENOSPC 28u

// Big-endian field access.
static inline uint16_t nbd_get16(const uint8_t *p) {
    return (uint16_t)((p[0] << 8) | p[1]);
}
static inline uint32_t nbd_get32(const uint8_t *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}
static inline uint64_t nbd_get64(const uint8_t *p) {
    return ((uint64_t)nbd_get32(p) << 32) | nbd_get32(p + 4);
}
static inline void nbd_put16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
static inline void nbd_put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
static inline void nbd_put64(uint8_t *p, uint64_t v) {
    nbd_put32(p, (uint32_t)(v >> 32));
    nbd_put32(p + 4, (uint32_t)v);
}
