// The supervisor's clock, the 1 ms tick and the interruptible delay.
//
// The tick runs only while holds exist (tick_enable_count), so an idle board is not woken
// every millisecond. The count changes with interrupts disabled; the timer's expiry only
// counts and queues tick_callback, whose work runs on the main thread.
#include "supervisor/tick.h"

#include "py/hal.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"

static volatile uint32_t tick_enable_count;
static background_callback_t tick_callback;
static volatile uint64_t last_finished_tick;

// The subsystems that later join the tick replace these.
__attribute__((weak)) void filesystem_tick(void) {}
__attribute__((weak)) void filesystem_background(void) {}
__attribute__((weak)) void displayio_background(void) {}

uint64_t supervisor_ticks_ms64(void) {
    return port_get_raw_ticks(nullptr) * 1000 / 1024;
}

uint32_t supervisor_ticks_ms32(void) {
    return (uint32_t)supervisor_ticks_ms64();
}

void supervisor_tick(void) {
    filesystem_tick();
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}

void supervisor_background_tick(void *unused) {
    (void)unused;
    port_start_background_tick();
    displayio_background();
    filesystem_background();
    port_finish_background_tick();
    last_finished_tick = port_get_raw_ticks(nullptr);
}

uint64_t supervisor_last_finished_tick(void) {
    return last_finished_tick;
}

void supervisor_enable_tick(void) {
    common_hal_mcu_disable_interrupts();
    tick_enable_count = tick_enable_count + 1;
    if (tick_enable_count == 1) {
        port_enable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count > 0) {
        tick_enable_count = tick_enable_count - 1;
        if (tick_enable_count == 0) {
            port_disable_tick();
        }
    }
    common_hal_mcu_enable_interrupts();
}

uint32_t supervisor_tick_holds(void) {
    return tick_enable_count;
}

// ---------------------------------------------------------------------------
// The core's clock and delay

static uint64_t now_subticks(void) {
    uint8_t sub = 0;
    uint64_t ticks = port_get_raw_ticks(&sub);
    return ticks * 32 + sub;
}

uint64_t ko_hal_ticks_ms(void) {
    return supervisor_ticks_ms64();
}

uint64_t ko_hal_ticks_us(void) {
    return now_subticks() * 1000000 / 32768;
}

// Waits while running background work. A pending exception ends the wait at the next
// wake-up; the console's receive path wakes the main thread when it schedules a keyboard
// interrupt, so a Ctrl-C ends even a long delay at once.
void ko_hal_delay_ms(uint32_t ms) {
    uint64_t duration = (uint64_t)ms * 32768 / 1000;
    uint64_t end = now_subticks() + duration;
    uint64_t remaining = duration;
    while (remaining > 0 && !ko_hal_is_interrupted()) {
        background_callback_run_all();
        if (ko_hal_is_interrupted()) {
            break;
        }
        if (remaining >= 32) {
            port_interrupt_after_ticks((uint32_t)(remaining / 32 > 0xFFFFFFFFu ? 0xFFFFFFFFu : remaining / 32));
            port_idle_until_interrupt();
        }
        uint64_t now = now_subticks();
        remaining = now < end ? end - now : 0;
    }
}
