// The port layer of the bare interpreter programs (korrin, kor-cross and the unit tests):
// console bytes on the process's standard streams, time from the host clock.
#include <ctime>
#include <unistd.h>

#include "py/hal.h"

void ko_hal_stdout_tx_strn(const char *str, size_t len) {
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, str, len);
        if (n <= 0) {
            return;
        }
        str += n;
        len -= (size_t)n;
    }
}

uint64_t ko_hal_ticks_us(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

uint64_t ko_hal_ticks_ms(void) {
    return ko_hal_ticks_us() / 1000u;
}
