// The hooks the supervisor calls in the port: start-up, the clock, the 1 ms tick, idling
// and waking the main thread, the word kept across a reset, the stack, the boot button and
// the chip reset. The board's port implements them over the operating-system API.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/hal.h"  // safe_mode_t

// Sets the main thread's priority and prepares the tick timer; returns the safe-mode reason
// the port found at start-up (SAFE_MODE_NONE on this board).
safe_mode_t port_init(void);

// Raw ticks (1/1024 s) since reset; the remaining subticks (1/32768 s, 0..31) go to
// *subticks when it is not NULL.
uint64_t port_get_raw_ticks(uint8_t *subticks);

// Starts / stops the 1 ms timer that calls supervisor_tick() in an interrupt context.
void port_enable_tick(void);
void port_disable_tick(void);

// Asks to be woken `ticks` raw ticks from now; only an earlier deadline replaces the one
// already requested.
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps until port_wake_main_task() or the requested deadline (forever when none), then
// forgets the deadline. A wake-up that came since the last sleep ends the next one at once,
// so work queued just before sleeping is never slept through.
void port_idle_until_interrupt(void);
// Ends the main thread's idle sleep (any context).
void port_wake_main_task(void);

// The word kept across a warm reset (0 after power-up).
uint32_t port_get_saved_word(void);
void port_set_saved_word(uint32_t value);

// True while the board's boot button (USER_K1) is pressed.
bool port_boot_button_pressed(void);

// The top of the main thread's stack and the bytes usable below it.
void *port_stack_get_top(void);
size_t port_stack_get_limit(void);

// Background-work hooks around the supervisor's own (nothing on this board).
void port_background_task(void);
void port_start_background_tick(void);
void port_finish_background_tick(void);

// Console hooks: early set-up (once, before any output), and binding the console channel
// at workflow start (the USB console serial object).
void port_serial_early_init(void);
void port_serial_init(void);

// Resets the chip; the firmware starts again from the top.
[[noreturn]] void reset_cpu(void);
