// The processor's readings: the unique id from the hardware-information service, the
// platform's clock rate; this chip's port reads no temperature, voltage or reset cause, and
// reports the fixed values the board's programs rely on.
#include "shared-bindings/microcontroller/Processor.h"

#include <cstring>

#include "ports/da14695/os/kernel.h"
#include "ports/da14695/os/system.h"

void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) {
    memset(raw_id, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    int n = hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (n < 0) {
        printk("UID retrieval failed: %d\n", n);
        memset(raw_id, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    } else if (n < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH) {
        printk("UID shorter %d than defined length %d\n", n, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    }
}

uint32_t common_hal_mcu_processor_get_frequency(void) {
    return sys_clock_hw_cycles_per_sec();
}

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void) {
    return RESET_REASON_UNKNOWN;
}

float common_hal_mcu_processor_get_temperature(void) {
    return 0.0f;
}

float common_hal_mcu_processor_get_voltage(void) {
    return 3.3f;
}
