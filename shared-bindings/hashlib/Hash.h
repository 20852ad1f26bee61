// hashlib's Hash type: a running SHA-1 or SHA-256 digest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared-module/hashlib/Hash.h"

extern const ko_obj_type_t hashlib_hash_type;

// Sets up self, a zeroed record, for the algorithm called `name` ("sha1" or "sha256"); false
// for any other name. Should the crypto library refuse the set-up, the update and digest calls
// report it.
bool common_hal_hashlib_new(hashlib_hash_obj_t *self, const char *name, size_t name_len);
// Feeds len bytes. False when the crypto library reports a failure.
bool common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len);
// Writes the digest of everything fed so far into `out` (digest_size bytes) and leaves the
// running operation as it was, so feeding can continue. False when the library fails.
bool common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out, size_t out_len);
// 20 for SHA-1, 32 for SHA-256.
size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self);
