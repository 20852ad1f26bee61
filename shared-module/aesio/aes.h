// The record of an aesio.AES object.
#pragma once

#include "py/obj.h"
#include "shared-module/aesio/aes_cipher.h"

enum aesio_mode_t : uint8_t {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};

struct aesio_aes_obj_t {
    ko_obj_base_t base;
    aes_ctx_t ctx;
    uint8_t mode;      // an aesio_mode_t
    ko_obj_t counter;  // the constructor's counter argument, kept as given
};
