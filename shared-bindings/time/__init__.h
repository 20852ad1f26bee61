// The time module: the monotonic clock, sleeping, and calendar conversions (the board has no
// real-time clock, so there is no wall-clock time).
#pragma once

#include <cstdint>

#include "py/obj.h"

// The port's clock and delay. Milliseconds and nanoseconds since start-up; the delay waits ms
// milliseconds while running background work and returns early once an exception (such as
// KeyboardInterrupt) is pending, leaving it pending for the caller to raise.
uint64_t common_hal_time_monotonic_ms(void);
uint64_t common_hal_time_monotonic_ns(void);
void common_hal_time_delay_ms(uint32_t ms);
