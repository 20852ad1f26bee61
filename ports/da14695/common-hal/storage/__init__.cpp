// The storage module's port hook on the board: reformatting the internal drive.
#include "py/hal.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/storage/__init__.h"
#include "supervisor/filesystem.h"
#include "supervisor/usb.h"

// The host is told the drive goes away, given a second to let go of it, and the drive is made
// again with its first-boot files; the board then starts afresh in its normal mode.
void common_hal_storage_erase_filesystem(void) {
    usb_disconnect();
    ko_hal_delay_ms(1000);
    filesystem_init(false, true);
    common_hal_mcu_on_next_reset(RUNMODE_NORMAL);
    common_hal_mcu_reset();
}
