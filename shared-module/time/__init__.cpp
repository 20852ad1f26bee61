// Clock arithmetic shared by the ports (see __init__.h).
#include "shared-module/time/__init__.h"

uint64_t shared_module_time_ns_from_ticks(uint64_t raw_ticks, uint32_t subticks) {
    return raw_ticks * 976562u + raw_ticks / 2 + (uint64_t)subticks * 30518u;
}
