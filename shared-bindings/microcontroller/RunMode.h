// microcontroller.RunMode: what the next reset starts (on_next_reset).
#pragma once

#include "py/argcheck.h"

// Numbers the run modes and declares the type and constant objects through which Python code names
// them when calling microcontroller.on_next_reset.
enum mcu_runmode_t {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
};

extern const ko_obj_type_t mcu_runmode_type;
extern const fw_enum_obj_t mcu_runmode_uf2_obj;
extern const fw_enum_obj_t mcu_runmode_normal_obj;
extern const fw_enum_obj_t mcu_runmode_safe_mode_obj;
extern const fw_enum_obj_t mcu_runmode_bootloader_obj;
