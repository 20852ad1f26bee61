// The microcontroller module: the processor object, interrupts, delays, the next reset's run
// mode and reset, with the port's native layer below.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/microcontroller/RunMode.h"

// Nestable critical section: while the outermost disable is in force no interrupt context
// runs. An enable without a matching disable by the same context resets into safe mode
// SAFE_MODE_INTERRUPT_ERROR (and so does not return).
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
// Busy-waits `delay` microseconds without giving up the processor.
void common_hal_mcu_delay_us(uint32_t delay);
// RUNMODE_SAFE_MODE asks for safe mode (SAFE_MODE_PROGRAMMATIC) after the next reset; the
// other modes do nothing on this board.
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode);
// Flushes the file system and reboots the chip (warm). Does not return.
[[noreturn]] void common_hal_mcu_reset(void);

extern const ko_obj_module_t microcontroller_module;
