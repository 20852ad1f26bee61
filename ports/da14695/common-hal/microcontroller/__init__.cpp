// Interrupts, delays, the next reset's run mode and reset, over the operating-system API.
//
// Every level of the nesting takes the interrupt lock (which nests), not only the first:
// on the board, while interrupts are off no other thread can run to take a level of its
// own, but a host's threads run side by side, so the count is only ever touched by the
// lock's holder. An enable is balanced only when the caller is that holder: a thread that
// finds the count raised by another context is as unbalanced as one that finds it zero.
#include "shared-bindings/microcontroller/__init__.h"

#include "ports/da14695/os/kernel.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"

static unsigned int nesting_count;
static k_tid_t volatile nesting_owner;
static unsigned int saved_keys[32];

void common_hal_mcu_disable_interrupts(void) {
    unsigned int key = irq_lock();
    if (nesting_count == 0 && !k_is_in_isr()) {
        k_sched_lock();
    }
    if (nesting_count < sizeof(saved_keys) / sizeof(saved_keys[0])) {
        saved_keys[nesting_count] = key;
    }
    nesting_count++;
    nesting_owner = k_current_get();
}

void common_hal_mcu_enable_interrupts(void) {
    if (nesting_owner != k_current_get() || nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    nesting_count--;
    unsigned int key = nesting_count < sizeof(saved_keys) / sizeof(saved_keys[0]) ? saved_keys[nesting_count] : 0;
    if (nesting_count == 0) {
        nesting_owner = nullptr;
        if (!k_is_in_isr()) {
            k_sched_unlock();
        }
    }
    irq_unlock(key);
}

void common_hal_mcu_delay_us(uint32_t delay) {
    k_busy_wait(delay);
}

void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    if (runmode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}

void common_hal_mcu_reset(void) {
    filesystem_flush();
    reset_cpu();
}
