// The native layer of the random module: the small "yasmarang" generator and the draws built
// on it. The state is static: it survives from one program run to the next.
#pragma once

#include "py/obj.h"
#include "shared-bindings/os/__init__.h"  // common_hal_os_urandom, the hardware seed

// Restarts the generator from a 32-bit seed; the sequence after it is reproducible. The seed
// 0xEDA4BABA (the generator's initial pad) makes the next step seed from the hardware.
void shared_modules_random_seed(ko_uint_t seed);
// The low n bits (1 to 32) of one step.
ko_uint_t shared_modules_random_getrandbits(uint8_t n);
// start + step * k for a uniformly drawn k below the number of values in the range; the range
// must hold at least one and fewer than 2^32 values (step non-zero, stop reachable).
long long shared_modules_random_randrange(long long start, long long stop, long long step);
// A float in [0, 1) with 23 random bits.
ko_float_t shared_modules_random_random(void);
// a + (b - a) times a value of shared_modules_random_random.
ko_float_t shared_modules_random_uniform(ko_float_t a, ko_float_t b);
