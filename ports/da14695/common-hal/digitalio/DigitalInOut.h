// The record of a digital input/output on one pin of this port.
#pragma once

#include "ports/da14695/common-hal/microcontroller/Pin.h"
#include "py/obj.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/digitalio/DriveMode.h"
#include "shared-bindings/digitalio/Pull.h"

struct digitalio_digitalinout_obj_t {
    ko_obj_base_t base;
    const mcu_pin_obj_t *pin;  // NULL after deinit
    digitalio_direction_t direction;
    bool value;  // the last value written while an output
    digitalio_drive_mode_t drive_mode;
    digitalio_pull_t pull;
};
