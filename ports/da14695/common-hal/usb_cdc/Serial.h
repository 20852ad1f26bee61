// The USB serial functions' objects: the port's serial object on a CDC ACM UART, typed
// usb_cdc.Serial (see ports/da14695/common-hal/busio/UART.h for the record and its rules).
#pragma once

#include "ports/da14695/common-hal/busio/UART.h"

typedef busio_uart_obj_t usb_cdc_serial_obj_t;

// Sets `self` up on `device` as common_hal_busio_uart_construct_from_device does, then gives it
// the type usb_cdc.Serial.
void common_hal_usb_cdc_serial_construct_from_device(usb_cdc_serial_obj_t *self, const struct device *device,
                                                     uint16_t buffer_size, uint8_t *buffer);
