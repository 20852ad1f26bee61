// The time module's clock and delay for the programs on the bare interpreter (korrin and the
// unit tests): the host's monotonic clock, counted from its first use in the process, so
// that time.monotonic() keeps its single-precision resolution as the board's does after a
// fresh start.
#include <ctime>

#include "py/hal.h"
#include "shared-bindings/time/__init__.h"

static uint64_t host_clock_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

uint64_t common_hal_time_monotonic_ns(void) {
    static uint64_t origin;
    static bool started;
    if (!started) {
        started = true;
        origin = host_clock_ns();
    }
    return host_clock_ns() - origin;
}

uint64_t common_hal_time_monotonic_ms(void) {
    return common_hal_time_monotonic_ns() / 1000000u;
}

// The host delay sleeps until the time has passed or a Ctrl-C arrives (korrin's SIGINT
// handler makes the KeyboardInterrupt pending and ends the sleep).
void common_hal_time_delay_ms(uint32_t ms) {
    ko_hal_delay_ms(ms);
}
