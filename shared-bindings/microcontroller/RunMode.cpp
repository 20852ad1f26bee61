// microcontroller.RunMode (shared-bindings/microcontroller/RunMode.h).
#include "shared-bindings/microcontroller/RunMode.h"

// Builds the RunMode enumeration from four constant members, a name table and the type that joins
// them. Python passes a member to microcontroller.on_next_reset, which checks its type and reads
// its value.
FW_ENUM_MEMBER(mcu_runmode_type, mcu_runmode_uf2_obj, RUNMODE_UF2, KO_QSTR_UF2);
FW_ENUM_MEMBER(mcu_runmode_type, mcu_runmode_normal_obj, RUNMODE_NORMAL, KO_QSTR_NORMAL);
FW_ENUM_MEMBER(mcu_runmode_type, mcu_runmode_safe_mode_obj, RUNMODE_SAFE_MODE, KO_QSTR_SAFE_MODE);
FW_ENUM_MEMBER(mcu_runmode_type, mcu_runmode_bootloader_obj, RUNMODE_BOOTLOADER, KO_QSTR_BOOTLOADER);

// A mode left out of this table would have an object but no RunMode attribute to reach it by.
static const ko_rom_map_elem_t mcu_runmode_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_UF2), KO_ROM_PTR(&mcu_runmode_uf2_obj)},
    {KO_ROM_QSTR(KO_QSTR_NORMAL), KO_ROM_PTR(&mcu_runmode_normal_obj)},
    {KO_ROM_QSTR(KO_QSTR_SAFE_MODE), KO_ROM_PTR(&mcu_runmode_safe_mode_obj)},
    {KO_ROM_QSTR(KO_QSTR_BOOTLOADER), KO_ROM_PTR(&mcu_runmode_bootloader_obj)},
};
KO_DEFINE_CONST_DICT(mcu_runmode_locals_dict, mcu_runmode_locals_table);

FW_ENUM_TYPE(mcu_runmode_type, KO_QSTR_RunMode, KO_QSTR_microcontroller, &mcu_runmode_locals_dict);
