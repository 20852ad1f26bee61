// digitalio.Pull: the resistor an input turns on (no pull is None in Python).
#pragma once

#include <cstdint>

#include "py/argcheck.h"

enum digitalio_pull_t : uint8_t {
    PULL_NONE = 0,
    PULL_UP = 1,
    PULL_DOWN = 2,
};

extern const ko_obj_type_t digitalio_pull_type;
extern const fw_enum_obj_t digitalio_pull_up_obj;
extern const fw_enum_obj_t digitalio_pull_down_obj;
