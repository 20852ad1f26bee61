// Clock arithmetic shared by the ports' time functions.
#pragma once

#include <cstdint>

// Nanoseconds from a count of raw ticks (1/1024 s) and the subticks (0-31, 1/32768 s) beyond
// it: ticks * 976562 + ticks / 2 (976562.5 ns per tick) + subticks * 30518. Exact for any
// tick count below 2^44.
uint64_t shared_module_time_ns_from_ticks(uint64_t raw_ticks, uint32_t subticks);
