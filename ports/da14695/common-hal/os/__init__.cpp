// Random bytes for os.urandom and the random module's seed: the platform's cryptographically
// secure generator.
#include "ports/da14695/os/system.h"
#include "shared-bindings/random/__init__.h"

bool common_hal_os_urandom(uint8_t *buffer, ko_uint_t length) {
    return sys_csrand_get(buffer, length) == 0;
}
