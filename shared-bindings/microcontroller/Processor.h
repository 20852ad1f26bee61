// The native layer of microcontroller.Processor.
#pragma once

#include <cstdint>

#define COMMON_HAL_MCU_PROCESSOR_UID_LENGTH 32

// Fills 32 bytes from the hardware id; logs and zero-fills what the id lacks.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
