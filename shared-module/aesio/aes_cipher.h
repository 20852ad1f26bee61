// The AES block cipher (FIPS 197) for 128-, 192- and 256-bit keys, and the three modes of
// aesio (NIST SP 800-38A): ECB, CBC and CTR, all working in place. Nothing here allocates or
// raises.
#pragma once

#include <cstddef>
#include <cstdint>

#define AES_BLOCK_LEN (16)
#define AES_ROUND_KEYS_MAX (240)  // 15 round keys of a 256-bit key

// The expanded key and the chaining block: the IV (CBC: then the last ciphertext block) or
// the counter (CTR).
struct aes_ctx_t {
    uint8_t round_key[AES_ROUND_KEYS_MAX];
    uint8_t iv[AES_BLOCK_LEN];
    uint8_t rounds;  // 10, 12 or 14
};

// Expands a key of key_len bytes (16, 24 or 32; false for any other length) and sets the
// chaining block to iv, or to zeros when iv is NULL.
bool aes_init(aes_ctx_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv);
// One block, in place.
void aes_encrypt_block(const aes_ctx_t *ctx, uint8_t block[AES_BLOCK_LEN]);
void aes_decrypt_block(const aes_ctx_t *ctx, uint8_t block[AES_BLOCK_LEN]);
// CBC over len bytes (a multiple of 16), continuing the chain in ctx->iv.
void aes_cbc_encrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len);
void aes_cbc_decrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len);
// CTR over len bytes (any length): each 16 bytes take the encrypted counter as key stream and
// advance the counter (ctx->iv, a 128-bit big-endian number). A final partial block uses up
// a whole counter value. Encrypting and decrypting are the same operation.
void aes_ctr_xcrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len);
