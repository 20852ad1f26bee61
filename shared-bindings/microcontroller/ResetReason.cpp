// microcontroller.ResetReason (shared-bindings/microcontroller/ResetReason.h).
#include "shared-bindings/microcontroller/ResetReason.h"

// Builds the ResetReason enumeration as one constant object per reason, a table that gives each
// object its Python name, and the type that owns the table. The parts refer to each other in a
// circle: members name the type, the type points to the dictionary, and the dictionary points back
// to the members. The processor's reset_reason property hands the port's C value to a lookup in
// this type. A new reason therefore needs both a member and a table row.
FW_ENUM_MEMBER(mcu_reset_reason_type, mcu_reset_reason_power_on_obj, RESET_REASON_POWER_ON, KO_QSTR_POWER_ON);
FW_ENUM_MEMBER(mcu_reset_reason_type, mcu_reset_reason_brownout_obj, RESET_REASON_BROWNOUT, KO_QSTR_BROWNOUT);
FW_ENUM_MEMBER(mcu_reset_reason_type, mcu_reset_reason_software_obj, RESET_REASON_SOFTWARE, KO_QSTR_SOFTWARE);
FW_ENUM_MEMBER(mcu_reset_reason_type, mcu_reset_reason_deep_sleep_alarm_obj, RESET_REASON_DEEP_SLEEP_ALARM,
               KO_QSTR_DEEP_SLEEP_ALARM);
FW_ENUM_MEMBER(mcu_reset_reason_type, mcu_reset_reason_reset_pin_obj, RESET_REASON_RESET_PIN, KO_QSTR_RESET_PIN);
FW_ENUM_MEMBER(mcu_reset_reason_type, mcu_reset_reason_watchdog_obj, RESET_REASON_WATCHDOG, KO_QSTR_WATCHDOG);
FW_ENUM_MEMBER(mcu_reset_reason_type, mcu_reset_reason_unknown_obj, RESET_REASON_UNKNOWN, KO_QSTR_UNKNOWN);
FW_ENUM_MEMBER(mcu_reset_reason_type, mcu_reset_reason_rescue_debug_obj, RESET_REASON_RESCUE_DEBUG,
               KO_QSTR_RESCUE_DEBUG);

// Each name is written twice, in the member and as the key here, and the two must agree so that an
// object prints under the name it is reached by.
static const ko_rom_map_elem_t mcu_reset_reason_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_POWER_ON), KO_ROM_PTR(&mcu_reset_reason_power_on_obj)},
    {KO_ROM_QSTR(KO_QSTR_BROWNOUT), KO_ROM_PTR(&mcu_reset_reason_brownout_obj)},
    {KO_ROM_QSTR(KO_QSTR_SOFTWARE), KO_ROM_PTR(&mcu_reset_reason_software_obj)},
    {KO_ROM_QSTR(KO_QSTR_DEEP_SLEEP_ALARM), KO_ROM_PTR(&mcu_reset_reason_deep_sleep_alarm_obj)},
    {KO_ROM_QSTR(KO_QSTR_RESET_PIN), KO_ROM_PTR(&mcu_reset_reason_reset_pin_obj)},
    {KO_ROM_QSTR(KO_QSTR_WATCHDOG), KO_ROM_PTR(&mcu_reset_reason_watchdog_obj)},
    {KO_ROM_QSTR(KO_QSTR_UNKNOWN), KO_ROM_PTR(&mcu_reset_reason_unknown_obj)},
    {KO_ROM_QSTR(KO_QSTR_RESCUE_DEBUG), KO_ROM_PTR(&mcu_reset_reason_rescue_debug_obj)},
};
KO_DEFINE_CONST_DICT(mcu_reset_reason_locals_dict, mcu_reset_reason_locals_table);

FW_ENUM_TYPE(mcu_reset_reason_type, KO_QSTR_ResetReason, KO_QSTR_microcontroller, &mcu_reset_reason_locals_dict);
