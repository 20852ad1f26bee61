// usb_cdc.Serial: a USB serial function (the console or the data port) as a stream. The
// record is the port's serial object (busio_uart_obj_t); the firmware builds the two objects
// at USB start, so Python cannot make one.
#pragma once

#include "py/obj.h"

extern const ko_obj_type_t usb_cdc_serial_type;
