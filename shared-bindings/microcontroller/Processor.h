// microcontroller.Processor: the one object (microcontroller.cpu) describing the processor,
// with the port's readings below it.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/microcontroller/ResetReason.h"

#define COMMON_HAL_MCU_PROCESSOR_UID_LENGTH 32

struct mcu_processor_obj_t {
    ko_obj_base_t base;
};

extern const ko_obj_type_t mcu_processor_type;
// microcontroller.cpu, in read-only memory.
extern const mcu_processor_obj_t common_hal_mcu_processor_obj;

// Fills 32 bytes from the hardware id; logs and zero-fills what the id lacks.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
// The rate of the processor's clock as the platform reports it, in Hz.
uint32_t common_hal_mcu_processor_get_frequency(void);
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void);
// Degrees Celsius and volts; NaN when the port cannot read them (Python sees None).
float common_hal_mcu_processor_get_temperature(void);
float common_hal_mcu_processor_get_voltage(void);
