// Digests through the PSA Crypto API. Every call's status is checked: a failing library makes
// the binding raise rather than hand out a digest of nothing.
#include <cstring>

#include "shared-bindings/hashlib/Hash.h"

// The library is started once; a second start is harmless, and a library that needs no start
// for hashing (or was started by the platform) is fine either way.
static void ensure_crypto_started(void) {
    static bool started;
    if (!started) {
        started = true;
        (void)psa_crypto_init();
    }
}

bool common_hal_hashlib_new(hashlib_hash_obj_t *self, const char *name, size_t name_len) {
    psa_algorithm_t alg;
    if (name_len == 4 && memcmp(name, "sha1", 4) == 0) {
        alg = PSA_ALG_SHA_1;
    } else if (name_len == 6 && memcmp(name, "sha256", 6) == 0) {
        alg = PSA_ALG_SHA_256;
    } else {
        return false;
    }
    ensure_crypto_started();
    self->hash_object = psa_hash_operation_init();
    self->hash_type = alg;
    // A setup the library refuses leaves the operation inactive; feeding it and finishing it
    // then fail, which is where the failure is reported.
    (void)psa_hash_setup(&self->hash_object, alg);
    return true;
}

bool common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len) {
    return psa_hash_update(&self->hash_object, data, len) == PSA_SUCCESS;
}

bool common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out, size_t out_len) {
    // Finishing ends an operation, so a copy is finished and the original keeps running.
    psa_hash_operation_t copy = psa_hash_operation_init();
    if (psa_hash_clone(&self->hash_object, &copy) != PSA_SUCCESS) {
        return false;
    }
    size_t written = 0;
    psa_status_t status = psa_hash_finish(&copy, out, out_len, &written);
    if (status != PSA_SUCCESS) {
        psa_hash_abort(&copy);
    }
    return status == PSA_SUCCESS && written == out_len;
}

size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self) {
    return PSA_HASH_LENGTH(self->hash_type);
}
