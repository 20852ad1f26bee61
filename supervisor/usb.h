// The supervisor's side of the USB device: starting it once at workflow start, and the
// switches of its serial functions, which boot.py may change before.
#pragma once

struct busio_uart_obj_t;

// Console function on, data function off (before boot.py).
void usb_set_defaults(void);
void usb_cdc_set_defaults(void);
// Configures and starts the USB device with the functions chosen now; logs progress to the
// platform log and stops at the first failure (the board goes on without USB).
void usb_init(void);
bool usb_cdc_console_enabled(void);
bool usb_cdc_data_enabled(void);
// Store both switches; true.
bool common_hal_usb_cdc_enable(bool console, bool data);
bool common_hal_usb_cdc_disable(void);
// The console's serial object while the console switch is on and it exists, else NULL.
struct busio_uart_obj_t *usb_cdc_serial_get_console(void);
// The data port's serial object, or NULL.
struct busio_uart_obj_t *usb_cdc_serial_get_data(void);
// False: the board does not learn whether a host listens.
bool usb_connected(void);
void usb_disconnect(void);
void usb_setup_with_vm(void);
