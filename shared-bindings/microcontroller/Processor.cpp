// microcontroller.Processor (shared-bindings/microcontroller/Processor.h): read-only
// properties over the port's readings.
#include "shared-bindings/microcontroller/Processor.h"

#include <cmath>

#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"

// A reading as a float, or None when the port has none (NaN).
static ko_obj_t float_or_none(float value) {
    // NaN compares unequal to everything, itself included, so an equality test could not find it.
    // A reading of 0.0 is a real value and stays a float.
    return std::isnan(value) ? ko_const_none : ko_obj_new_float(value);
}

static ko_obj_t processor_get_frequency(ko_obj_t self) {
    (void)self;
    // The unsigned conversion keeps a rate with the top bit set positive: 3000000000 Hz would turn
    // negative as a signed 32-bit number.
    return ko_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
KO_DEFINE_CONST_FUN_OBJ_1(processor_get_frequency_obj, processor_get_frequency);
KO_PROPERTY_GETTER(processor_frequency_obj, &processor_get_frequency_obj);

static ko_obj_t processor_get_reset_reason(ko_obj_t self) {
    (void)self;
    // The port answers with a plain C enum value. The lookup in the ResetReason type turns it into
    // the object that Python code can compare with ResetReason.POWER_ON and the rest.
    return fw_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
KO_DEFINE_CONST_FUN_OBJ_1(processor_get_reset_reason_obj, processor_get_reset_reason);
KO_PROPERTY_GETTER(processor_reset_reason_obj, &processor_get_reset_reason_obj);

static ko_obj_t processor_get_temperature(ko_obj_t self) {
    (void)self;
    return float_or_none(common_hal_mcu_processor_get_temperature());
}
KO_DEFINE_CONST_FUN_OBJ_1(processor_get_temperature_obj, processor_get_temperature);
KO_PROPERTY_GETTER(processor_temperature_obj, &processor_get_temperature_obj);

static ko_obj_t processor_get_uid(ko_obj_t self) {
    (void)self;
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    // sizeof gives 32 because raw_id is a true array in this function. Moved into a helper that
    // takes raw_id as a parameter, the same expression would give the size of a pointer.
    return ko_obj_new_bytearray(sizeof(raw_id), raw_id);
}
KO_DEFINE_CONST_FUN_OBJ_1(processor_get_uid_obj, processor_get_uid);
KO_PROPERTY_GETTER(processor_uid_obj, &processor_get_uid_obj);

static ko_obj_t processor_get_voltage(ko_obj_t self) {
    (void)self;
    return float_or_none(common_hal_mcu_processor_get_voltage());
}
KO_DEFINE_CONST_FUN_OBJ_1(processor_get_voltage_obj, processor_get_voltage);
KO_PROPERTY_GETTER(processor_voltage_obj, &processor_get_voltage_obj);

// The values are property objects, not the getter functions, so Python reads cpu.frequency without
// calling it. A new reading needs a getter, its function object, its property and a row here.
static const ko_rom_map_elem_t processor_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_frequency), KO_ROM_PTR(&processor_frequency_obj)},
    {KO_ROM_QSTR(KO_QSTR_reset_reason), KO_ROM_PTR(&processor_reset_reason_obj)},
    {KO_ROM_QSTR(KO_QSTR_temperature), KO_ROM_PTR(&processor_temperature_obj)},
    {KO_ROM_QSTR(KO_QSTR_uid), KO_ROM_PTR(&processor_uid_obj)},
    {KO_ROM_QSTR(KO_QSTR_voltage), KO_ROM_PTR(&processor_voltage_obj)},
};
KO_DEFINE_CONST_DICT(processor_locals_dict, processor_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, KO_QSTR_Processor, KO_TYPE_FLAG_SPECIAL_ACCESSORS, locals_dict,
                         (ko_obj_dict_t *)&processor_locals_dict);

// The object holds its type and no state, which is why the getters ignore self and ask the port
// afresh on each read.
const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};
