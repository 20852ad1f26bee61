// The hardware random source of the host programs: the kernel's random bytes.
//
// Weak, so that a port file of the os module that provides the same function takes its place.
#include <sys/random.h>

#include "shared-bindings/random/__init__.h"

__attribute__((weak)) bool common_hal_os_urandom(uint8_t *buffer, ko_uint_t length) {
    while (length > 0) {
        ssize_t n = getrandom(buffer, length, 0);
        if (n <= 0) {
            return false;
        }
        buffer += n;
        length -= (ko_uint_t)n;
    }
    return true;
}
