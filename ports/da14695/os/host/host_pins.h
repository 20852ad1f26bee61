// The simulated pin bank: 44 pins (P0_00..P0_31, P1_00..P1_11), each with a direction, a
// pull, the level the firmware drives and the level the outside drives (0, 1 or nothing),
// and the socket DIR/pins.sock through which the outside reads and drives them.
//
// Levels: a push-pull output shows its driven level; an input, or an open-drain output that
// is released (driven 1), shows what the outside drives, else its pull (up 1, down 0), else
// the board's own resistor (USER_K1 has a pull-up to 3.3 V), else 0. An open-drain output
// driven 0 shows 0.
#pragma once

#include <cstddef>

#include "ports/da14695/os/device.h"

#define HOST_PIN_COUNT 44

// The pin index (0..43) of a chip name ("P1_01") or board name ("LED"), or -1.
int host_pin_lookup(const char *name);
// Drives pin `index` from outside: 0, 1, or -1 for not driven. Calls the firmware's edge
// callbacks (from the I/O thread, or at once when called there).
void host_pin_set_external(int index, int level);
// The pin's line as `get` answers it ("P0_06 1 in up"), without a newline.
void host_pin_describe(int index, char *buf, size_t len);

// Answers one request line of the pin protocol (without its newline) into `answer` (one line
// without its newline). Sets *watch when the line was a watch request.
void host_pins_handle_line(const char *line, size_t len, char *answer, size_t answer_len, bool *watch);

// Starts the socket (or takes it over after a reset) with its I/O sources. Before
// host_io_start. False after printing why if the socket cannot be made.
bool host_pins_setup(void);
// Removes DIR/pins.sock (stopping).
void host_pins_remove_endpoint(void);
// Resets every pin to an input without pull (power-on state); the outside's levels stay.
void host_pins_reset(void);
