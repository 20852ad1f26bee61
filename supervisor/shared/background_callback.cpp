// The background-callback queue (see supervisor/background_callback.h).
#include "supervisor/background_callback.h"

#include "py/gc.h"
#include "py/hal.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port.h"

static background_callback_t *volatile callback_head;
static background_callback_t *volatile callback_tail;
static volatile int background_prevention_count;  // runs prevented, or 1 during a run

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    if (cb->prev != nullptr || callback_head == cb) {
        common_hal_mcu_enable_interrupts();
        port_wake_main_task();
        return;
    }
    cb->next = nullptr;
    cb->prev = (background_callback_t *)callback_tail;
    if (callback_tail != nullptr) {
        callback_tail->next = cb;
    }
    if (callback_head == nullptr) {
        callback_head = cb;
    }
    callback_tail = cb;
    ko_background_work_queued = 1;
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

void background_callback_run_all(void) {
    port_background_task();
    if (callback_head == nullptr) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count != 0) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    background_prevention_count = background_prevention_count + 1;
    background_callback_t *cb = (background_callback_t *)callback_head;
    callback_head = nullptr;
    callback_tail = nullptr;
    ko_background_work_queued = 0;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = cb->prev = nullptr;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        common_hal_mcu_enable_interrupts();
        if (fun != nullptr) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    background_prevention_count = background_prevention_count - 1;
    common_hal_mcu_enable_interrupts();
}

void background_callback_prevent(void) {
    common_hal_mcu_disable_interrupts();
    background_prevention_count = background_prevention_count + 1;
    common_hal_mcu_enable_interrupts();
}

void background_callback_allow(void) {
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count > 0) {
        background_prevention_count = background_prevention_count - 1;
    }
    common_hal_mcu_enable_interrupts();
}

bool background_callback_pending(void) {
    return background_prevention_count != 0;
}

bool background_callback_queued(void) {
    return callback_head != nullptr;
}

void background_callback_reset(void) {
    common_hal_mcu_disable_interrupts();
    background_callback_t *new_head = nullptr;
    background_callback_t **link = &new_head;
    background_callback_t *prev = nullptr;
    for (background_callback_t *cb = (background_callback_t *)callback_head; cb != nullptr;) {
        background_callback_t *next = cb->next;
        cb->next = cb->prev = nullptr;
        if (!gc_ptr_on_heap(cb) && !gc_ptr_on_heap(cb->data)) {
            cb->prev = prev;
            *link = cb;
            link = &cb->next;
            prev = cb;
        }
        cb = next;
    }
    callback_head = new_head;
    callback_tail = prev;
    ko_background_work_queued = new_head != nullptr;
    background_prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect(void) {
    // Interrupt contexts only append, so the walk sees a consistent chain; the disable keeps
    // a record from being taken off while it is marked.
    common_hal_mcu_disable_interrupts();
    // A record on the collected heap may be reachable only from the queue.
    for (background_callback_t *cb = (background_callback_t *)callback_head; cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb);
        gc_collect_ptr(cb->data);
    }
    common_hal_mcu_enable_interrupts();
}
