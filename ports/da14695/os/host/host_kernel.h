// The host kernel's own interface for the rest of the host implementation: interrupt
// contexts, the clock and the wake-up of waiters.
#pragma once

#include <ctime>

#include "ports/da14695/os/kernel.h"

// Enters / leaves a simulated interrupt context on the calling thread: holds the interrupt
// lock (waiting while a thread holds it) and makes k_is_in_isr() true. Nestable.
void host_isr_enter(void);
void host_isr_exit(void);

// The monotonic clock time at which uptime `ticks` is reached.
struct timespec host_ticks_to_timespec(k_ticks_t ticks);
// Nanoseconds since the last reset on the monotonic clock.
int64_t host_uptime_ns(void);

// Names the calling thread the firmware's main thread (k_current_get() returns it from now).
void host_kernel_adopt_main_thread(void);
