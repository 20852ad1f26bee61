// The console: output fanned out to the on-screen terminal and the serial channel (the USB
// console), input from the serial channel, and the capture of console output into
// boot_out.txt during the boot phase.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/errtext.h"
#include "py/misc.h"

struct busio_uart_obj_t;
struct vstr_t;

// The USB console's serial object, bound by serial_init() at workflow start (NULL before,
// and when the console function is disabled).
extern struct busio_uart_obj_t *usb_console;

// While not NULL, every byte of raw console output is also appended here, up to 512 bytes:
// a write that would take the text past 486 bytes adds only what fits, then
// "[truncated due to length]" and a line feed, and ends the capture (sets it to NULL).
extern struct vstr_t *boot_output;

// The board and port early hooks, once; before any output.
void serial_early_init(void);
// The board hook, then binds the USB console (port).
void serial_init(void);

// Writes to the terminal unless display writes are disabled, then to the serial channel
// unless console writes are disabled (and only while the USB console function is enabled).
// Returns `len` (0 for an empty text).
uint32_t serial_write_substring(const char *text, uint32_t len);
void serial_write(const char *text);
// Prints a compressed message through the sys.stdout printer (cooked, captured and fanned
// out like print() output).
void serial_write_compressed(ko_rom_error_text_t msg);
// Switch an output off (true) or on; each returns its previous setting.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// The console counts as connected as soon as the USB console is bound.
bool serial_connected(void);
// Bytes waiting.
uint32_t serial_bytes_available(void);
// One waiting byte, or 255 when none is.
char serial_read(void);

// Called by a serial port's receive path after it queued bytes or scheduled an interrupt:
// wakes the main thread if it is blocked waiting for console input. (Idle waits elsewhere,
// such as delays and the wait for a key, are not ended by input.)
void serial_input_arrived(void);
// Makes arriving input wake the main thread from any idle wait (true) or only from the wait
// for console input (false, the default): for the run cycle's wait for a key.
void serial_wake_on_input(bool wake);

// Board hooks (nothing on this board).
void board_serial_early_init(void);
void board_serial_init(void);
bool board_serial_connected(void);
uint32_t board_serial_bytes_available(void);
char board_serial_read(void);
void board_serial_write_substring(const char *text, uint32_t len);
