// The native layer of the microcontroller module: interrupts, delays and reset.
#pragma once

#include <cstdint>

// Nestable critical section: while the outermost disable is in force no interrupt context
// runs. An enable without a matching disable resets into safe mode
// SAFE_MODE_INTERRUPT_ERROR.
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
// Busy-waits (returns at once on this board).
void common_hal_mcu_delay_us(uint32_t delay);
// Reboots the chip (warm). Does not return.
[[noreturn]] void common_hal_mcu_reset(void);
