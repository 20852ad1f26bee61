// busio.UART: on this board the type of the serial objects the firmware builds on platform
// UART devices (the board's serial port); it cannot be made from Python and has no
// attributes.
#pragma once

#include "py/obj.h"

extern const ko_obj_type_t busio_uart_type;
