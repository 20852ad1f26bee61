// The port's console hooks: the console channel is the USB console function.
#include "ports/da14695/common-hal/busio/UART.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"
#include "supervisor/usb.h"

void port_serial_early_init(void) {}

void port_serial_init(void) {
    usb_console = usb_cdc_serial_get_console();
}
