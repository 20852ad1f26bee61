// The native layer of aesio.AES over the block cipher of aes_cipher.cpp.
//
// CBC and CTR continue from the context's block across calls: CBC keeps the last ciphertext
// block, CTR the next counter value. A CTR call that ends inside a block discards the rest of
// that block's key stream, so only calls of whole blocks line up with one long call.
#include "shared-bindings/aesio/aes.h"

void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv,
                                    uint8_t mode) {
    self->mode = mode;
    common_hal_aesio_aes_rekey(self, key, key_len, iv);
}

void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    aes_init(&self->ctx, key, key_len, iv);
}

void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, uint8_t mode) {
    self->mode = mode;
}

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    switch (self->mode) {
        case AES_MODE_ECB:
            aes_encrypt_block(&self->ctx, buf);
            break;
        case AES_MODE_CBC:
            aes_cbc_encrypt(&self->ctx, buf, len);
            break;
        case AES_MODE_CTR:
            aes_ctr_xcrypt(&self->ctx, buf, len);
            break;
    }
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    switch (self->mode) {
        case AES_MODE_ECB:
            aes_decrypt_block(&self->ctx, buf);
            break;
        case AES_MODE_CBC:
            aes_cbc_decrypt(&self->ctx, buf, len);
            break;
        case AES_MODE_CTR:
            aes_ctr_xcrypt(&self->ctx, buf, len);
            break;
    }
}
