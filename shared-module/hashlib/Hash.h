// The record of a hashlib hash object. The digests come from the PSA Crypto API; this header
// and shared-module/hashlib/Hash.cpp are the only places that know it, so a build supplies
// whichever PSA implementation its platform has (see FERNWICK_PSA_CRYPTO_LIBS in CMakeLists).
#pragma once

#include <psa/crypto.h>

#include "py/obj.h"

struct hashlib_hash_obj_t {
    ko_obj_base_t base;
    psa_hash_operation_t hash_object;  // holds no pointers into the collected heap
    psa_algorithm_t hash_type;
};
