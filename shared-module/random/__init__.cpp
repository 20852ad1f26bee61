// The yasmarang generator (shared-bindings/random/__init__.h).
//
// State: pad, n and d (32 bits) and dat (8 bits). Until it is seeded, pad holds its initial
// value 0xEDA4BABA, and the first step replaces it with four bytes from the hardware source
// (or the millisecond clock). Each step mixes the state and returns a 32-bit word.
#include "shared-bindings/random/__init__.h"

#include <cstring>

#include "py/hal.h"

#define YASMARANG_UNSEEDED (0xeda4babau)

static uint32_t yasmarang_pad = YASMARANG_UNSEEDED;
static uint32_t yasmarang_n = 69;
static uint32_t yasmarang_d = 233;
static uint8_t yasmarang_dat = 0;

static uint32_t yasmarang(void) {
    if (yasmarang_pad == YASMARANG_UNSEEDED) {
        uint8_t bytes[4];
        if (common_hal_os_urandom(bytes, sizeof(bytes))) {
            memcpy(&yasmarang_pad, bytes, sizeof(bytes));
        } else {
            yasmarang_pad = (uint32_t)ko_hal_ticks_ms();
        }
    }
    uint32_t pad = yasmarang_pad + yasmarang_dat + yasmarang_d * yasmarang_n;
    pad = (pad << 3) | (pad >> 29);
    yasmarang_pad = pad;
    yasmarang_n = pad | 2;
    yasmarang_d ^= (pad << 31) | (pad >> 1);
    yasmarang_dat ^= (uint8_t)pad ^ (uint8_t)(yasmarang_d >> 8) ^ 1;
    return pad ^ (pad >> 18) ^ (yasmarang_d << 5) ^ ((uint32_t)yasmarang_dat << 1);
}

void shared_modules_random_seed(ko_uint_t seed) {
    yasmarang_pad = (uint32_t)seed;
    yasmarang_n = 69;
    yasmarang_d = 233;
    yasmarang_dat = 0;
}

ko_uint_t shared_modules_random_getrandbits(uint8_t n) {
    uint32_t mask = n >= 32 ? 0xffffffffu : ((uint32_t)1 << n) - 1;
    return yasmarang() & mask;
}

long long shared_modules_random_randrange(long long start, long long stop, long long step) {
    long long span = stop - start;
    long long count = step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
    uint64_t mask = 1;
    while ((uint64_t)count > mask) {
        mask = (mask << 1) | 1;
    }
    // A covering mask rejects fewer than half the draws; draw again until one is in range.
    uint64_t k;
    do {
        k = yasmarang() & mask;
    } while (k >= (uint64_t)count);
    return start + step * (long long)k;
}

ko_float_t shared_modules_random_random(void) {
    uint32_t bits = 0x3f800000u | (yasmarang() & 0x7fffffu);  // a float in [1, 2)
    ko_float_t f;
    memcpy(&f, &bits, sizeof(f));
    return f - 1.0f;
}

ko_float_t shared_modules_random_uniform(ko_float_t a, ko_float_t b) {
    return a + (b - a) * shared_modules_random_random();
}
