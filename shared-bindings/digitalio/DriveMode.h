// digitalio.DriveMode: how an output drives its pin: both levels, or only low (releasing the line for high).
#pragma once

#include <cstdint>

#include "py/argcheck.h"

enum digitalio_drive_mode_t : uint8_t {
    DRIVE_MODE_PUSH_PULL = 0,
    DRIVE_MODE_OPEN_DRAIN = 1,
};

extern const ko_obj_type_t digitalio_drive_mode_type;
extern const fw_enum_obj_t digitalio_drive_mode_push_pull_obj;
extern const fw_enum_obj_t digitalio_drive_mode_open_drain_obj;
