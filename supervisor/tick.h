// The supervisor's clock and its 1 ms tick, which runs only while something holds it.
#pragma once

#include <cstdint>

// Milliseconds since reset (raw ticks * 1000 / 1024), and their low 32 bits.
uint64_t supervisor_ticks_ms64(void);
uint32_t supervisor_ticks_ms32(void);

// Takes / releases a hold on the 1 ms tick: the first hold starts the port's timer, the
// release of the last stops it. Any context.
void supervisor_enable_tick(void);
void supervisor_disable_tick(void);
// Number of holds now.
uint32_t supervisor_tick_holds(void);

// Called by the port's timer every millisecond (interrupt context): counts and queues the
// supervisor's background tick.
void supervisor_tick(void);
// The background tick on the main thread: display and file-system background work.
void supervisor_background_tick(void *unused);
// Raw ticks at which the last background tick finished.
uint64_t supervisor_last_finished_tick(void);

// Background work of other subsystems that the tick drives; each does nothing until its
// subsystem provides it.
void filesystem_tick(void);
void filesystem_background(void);
void displayio_background(void);
