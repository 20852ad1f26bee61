// aesio.AES: AES encryption and decryption in ECB, CBC and CTR mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared-module/aesio/aes.h"

extern const ko_obj_type_t aesio_aes_type;

// Sets up self for a key of 16, 24 or 32 bytes (the binding checks the length), a 16-byte
// iv or NULL for zeros, and a mode (an aesio_mode_t).
void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv,
                                    uint8_t mode);
// Clears the cipher context and builds it again for a new key and chaining block.
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv);
// Changes the mode and keeps the context (key and chaining block).
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, uint8_t mode);
// Encrypt or decrypt len bytes in place in the object's mode; the binding has checked that
// the length suits the mode (ECB: 16, CBC: a multiple of 16, CTR: any).
void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len);
void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len);
