// The time module's clock and delay on the board: the supervisor's tick count and its
// interruptible delay, which runs background work while it waits.
#include "py/hal.h"
#include "shared-bindings/time/__init__.h"
#include "shared-module/time/__init__.h"
#include "supervisor/port.h"
#include "supervisor/tick.h"

uint64_t common_hal_time_monotonic_ms(void) {
    return supervisor_ticks_ms64();
}

uint64_t common_hal_time_monotonic_ns(void) {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return shared_module_time_ns_from_ticks(ticks, subticks);
}

void common_hal_time_delay_ms(uint32_t ms) {
    ko_hal_delay_ms(ms);
}
