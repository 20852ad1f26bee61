// digitalio.Direction: the way a DigitalInOut works: reading the pin or driving it.
#pragma once

#include <cstdint>

#include "py/argcheck.h"

enum digitalio_direction_t : uint8_t {
    DIRECTION_INPUT = 0,
    DIRECTION_OUTPUT = 1,
};

extern const ko_obj_type_t digitalio_direction_type;
extern const fw_enum_obj_t digitalio_direction_input_obj;
extern const fw_enum_obj_t digitalio_direction_output_obj;
