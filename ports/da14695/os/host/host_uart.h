// The host's UART devices: the two USB serial functions, each a PTY whose symlink in the state
// directory is its endpoint ("console", "data"; the console also has the terminal as a second
// view), and the board's own serial port, which is wired to nothing.
#pragma once

#include "ports/da14695/os/device.h"

// Creates (or takes over after a reset) the console PTY and the I/O sources of the console
// and the terminal. Before host_io_start. False after printing why if no PTY can be made.
bool host_uart_setup(void);
// Called by the USB layer: the function of instance 0 or 1 is registered; exported / not
// exported (enumerated on the host: the endpoint symlink exists and output flows).
bool host_cdc_register(int instance);
void host_cdc_set_exported(int instance, bool exported);
// Removes the endpoint symlinks (stopping).
void host_cdc_remove_endpoints(void);
// Bounded wait until pending output has been written (stopping, resetting).
void host_uart_drain(int timeout_ms);

extern const struct device host_cdc_acm_uart0;
extern const struct device host_cdc_acm_uart1;
extern const struct device host_board_uart;
