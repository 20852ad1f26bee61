// The port hooks of the supervisor (see supervisor/port.h) over the operating-system API.
//
// Idling waits on one event that port_wake_main_task posts. The event is cleared after the
// wait, not before it: a wake-up posted between the caller's last look at its work and the
// sleep (a background callback queued by an interrupt just then) must end the sleep, or the
// work would wait for the deadline, or forever when there is none.
#include "supervisor/port.h"

#include <cstdarg>

#include "ports/da14695/board/board.h"
#include "ports/da14695/os/gpio.h"
#include "ports/da14695/os/kernel.h"
#include "ports/da14695/os/system.h"
#include "py/port_heap.h"
#include "supervisor/tick.h"

#define MAIN_THREAD_PRIORITY 14
#define WAKE_EVENT 1u
#define PLATFORM_TICKS_PER_SEC CONFIG_SYS_CLOCK_TICKS_PER_SEC
#define PLATFORM_TICKS_PER_TICK_PERIOD (PLATFORM_TICKS_PER_SEC / 1000)

static struct k_timer tick_timer;
static struct k_event main_needed;
static volatile k_ticks_t next_timepoint = -1;  // absolute platform ticks, -1: none

static void tick_expiry(struct k_timer *timer) {
    (void)timer;
    supervisor_tick();
}

safe_mode_t port_init(void) {
    k_thread_priority_set(k_current_get(), MAIN_THREAD_PRIORITY);
    k_timer_init(&tick_timer, tick_expiry, nullptr);
    k_event_init(&main_needed);
    next_timepoint = -1;
    return SAFE_MODE_NONE;
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint64_t sub = (uint64_t)k_uptime_ticks() * 32768 / PLATFORM_TICKS_PER_SEC;
    if (subticks != nullptr) {
        *subticks = (uint8_t)(sub % 32);
    }
    return sub / 32;
}

void port_enable_tick(void) {
    k_timer_start(&tick_timer, K_TICKS(PLATFORM_TICKS_PER_TICK_PERIOD), K_TICKS(PLATFORM_TICKS_PER_TICK_PERIOD));
}

void port_disable_tick(void) {
    k_timer_stop(&tick_timer);
}

void port_interrupt_after_ticks(uint32_t ticks) {
    k_ticks_t when = k_uptime_ticks() + (k_ticks_t)ticks * PLATFORM_TICKS_PER_SEC / 1024;
    unsigned int key = irq_lock();
    if (next_timepoint < 0 || when < next_timepoint) {
        next_timepoint = when;
    }
    irq_unlock(key);
}

void port_idle_until_interrupt(void) {
    k_ticks_t when = next_timepoint;
    k_event_wait(&main_needed, WAKE_EVENT, false, when < 0 ? K_FOREVER : K_TIMEOUT_ABS_TICKS(when));
    k_event_clear(&main_needed, WAKE_EVENT);
    next_timepoint = -1;
}

void port_wake_main_task(void) {
    k_event_post(&main_needed, WAKE_EVENT);
}

// ---------------------------------------------------------------------------
// The saved word lives in the chip's retained memory.

uint32_t port_get_saved_word(void) {
    const struct device *mem = device_get_binding("retained_mem");
    uint8_t b[4] = {0, 0, 0, 0};
    if (mem == nullptr || retained_mem_read(mem, 0, b, sizeof(b)) != 0) {
        return 0;
    }
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

void port_set_saved_word(uint32_t value) {
    const struct device *mem = device_get_binding("retained_mem");
    uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    if (mem != nullptr) {
        retained_mem_write(mem, 0, b, sizeof(b));
    }
}

// USER_K1 pulls its line low while pressed.
bool port_boot_button_pressed(void) {
    static bool configured;
    const mcu_pin_obj_t *button = BOARD_BOOT_BUTTON_PIN;
    if (!device_is_ready(button->port)) {
        return false;
    }
    if (!configured) {
        configured = gpio_pin_configure(button->port, button->number, GPIO_INPUT | GPIO_PULL_UP) == 0;
    }
    return gpio_pin_get_raw(button->port, button->number) == 0;
}

void *port_stack_get_top(void) {
    return k_thread_stack_top(k_current_get(), nullptr);
}

size_t port_stack_get_limit(void) {
    size_t size = 0;
    k_thread_stack_top(k_current_get(), &size);
    return size;
}

void port_background_task(void) {}
void port_start_background_tick(void) {}
void port_finish_background_tick(void) {}

void reset_cpu(void) {
    sys_reboot(SYS_REBOOT_WARM);
}

// ---------------------------------------------------------------------------
// Memory: the outer heap's region, and the collector's root hooks of modules this build
// may lack (each module with roots of its own replaces its hook).

#define OUTER_HEAP_SIZE 0x43c00  // the board's free RAM, 0x2003c400..0x20080000
alignas(16) static uint8_t outer_heap_region[OUTER_HEAP_SIZE];

void port_heap_region(void **start, void **end) {
    *start = outer_heap_region;
    *end = outer_heap_region + OUTER_HEAP_SIZE;
}

void port_platform_log(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintk(fmt, ap);
    va_end(ap);
}

void port_gc_collect(void) {}
__attribute__((weak)) void displayio_gc_collect(void) {}
__attribute__((weak)) void common_hal_bleio_gc_collect(void) {}
