// The processor's unique id from the hardware-information service.
#include "shared-bindings/microcontroller/Processor.h"

#include <cstring>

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
