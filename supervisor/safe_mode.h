// Safe mode: a reason recorded before a reset makes the next start skip user code and say
// why. The request travels in the port's saved word (0xAD, 0x00, reason, 0xAF from the most
// significant byte down).
#pragma once

#include "py/hal.h"  // safe_mode_t, reset_into_safe_mode

safe_mode_t get_safe_mode(void);
void set_safe_mode(safe_mode_t reason);
// The start-up check: a request in the saved word (used up by this start), else the
// one-second window with the status LED flashing yellow, in which a reset or the boot button
// asks for SAFE_MODE_USER. A reset during the window finds the window's request in the saved
// word at the next start; the button ends the window at once, and either way the window's
// request is withdrawn when it ends, so one reset later the board runs normally again.
safe_mode_t wait_for_safe_mode_reset(void);
// Stores a request for the next start.
void safe_mode_on_next_reset(safe_mode_t reason);
// Prints why the board is in safe mode (nothing for SAFE_MODE_NONE).
void print_safe_mode_message(safe_mode_t reason);
