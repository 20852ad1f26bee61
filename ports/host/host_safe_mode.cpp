// Safe mode for the bare interpreter programs: there is no board to restart, so a fault that
// would put the board into safe mode ends the process with a message and a core dump.
#include <cstdio>
#include <cstdlib>

#include "py/hal.h"

void reset_into_safe_mode(safe_mode_t reason) {
    static const char *const names[] = {
        "none", "brownout", "flash write failed", "heap allocation outside the VM", "hard fault",
        "interrupt error", "manual", "unhandled exception (no handler)", "no program", "no heap",
        "programmatic", "safemode.py error", "SDK fatal error", "stack overflow",
        "USB boot device not interface zero", "too many USB endpoints", "too many USB interface names",
        "user", "watchdog",
    };
    unsigned r = (unsigned)reason;
    fprintf(stderr, "fatal: safe mode (reason %u: %s)\n", r, r < sizeof(names) / sizeof(names[0]) ? names[r] : "?");
    fflush(stderr);
    abort();
}
