// Auto-reload and the run reason (see supervisor/reload.h).
#include "supervisor/reload.h"

#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/tick.h"

// Holds the run reason and drives auto-reload from a single time stamp, where 0 means that no
// reload is pending. autoreload_trigger stamps the time and, when nothing was pending yet, has
// reload_initiate schedule the reload exception and wake the main task. autoreload_ready then
// turns true once the triggers have been quiet for longer than AUTORELOAD_QUIET_MS and no suspend
// bit is set; autoreload_reset drops the stamp.
static volatile supervisor_run_reason_t _run_reason = RUN_REASON_STARTUP;
static volatile bool autoreload_enabled;
static volatile uint32_t autoreload_suspended;
static volatile uint32_t last_autoreload_trigger;

supervisor_run_reason_t supervisor_get_run_reason(void) {
    return _run_reason;
}

void supervisor_set_run_reason(supervisor_run_reason_t reason) {
    _run_reason = reason;
}

void autoreload_enable(void) {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable(void) {
    autoreload_enabled = false;
}

bool autoreload_is_enabled(void) {
    return autoreload_enabled;
}

// Each bit is a separate reason to suspend, so resuming one leaves the others in force.
void autoreload_suspend(uint32_t mask) {
    __atomic_fetch_or(&autoreload_suspended, mask, __ATOMIC_SEQ_CST);
}

void autoreload_resume(uint32_t mask) {
    __atomic_fetch_and(&autoreload_suspended, ~mask, __ATOMIC_SEQ_CST);
}

void reload_initiate(supervisor_run_reason_t run_reason) {
    _run_reason = run_reason;
    ko_obj_exception_t *exc = KO_STATE_VM(ko_reload_exception);
    // Without an exception object nothing is scheduled, but the main task is still woken.
    if (exc != nullptr) {
        ko_obj_exception_clear_traceback(KO_OBJ_FROM_PTR(exc));
        ko_sched_exception(KO_OBJ_FROM_PTR(exc));
    }
    port_wake_main_task();
}

void autoreload_trigger(void) {
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    uint32_t now = supervisor_ticks_ms32();
    // A clock reading of 0 is stored as 1 to keep it apart from "nothing pending". Later triggers
    // only move the stamp, which restarts the quiet time without scheduling the exception again.
    uint32_t previous = __atomic_exchange_n(&last_autoreload_trigger, now != 0 ? now : 1, __ATOMIC_SEQ_CST);
    if (previous == 0) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_pending(void) {
    return last_autoreload_trigger != 0;
}

bool autoreload_ready(void) {
    uint32_t last = last_autoreload_trigger;
    if (last == 0 || autoreload_suspended != 0) {
        return false;
    }
    uint32_t now = supervisor_ticks_ms32();
    uint32_t diff = now - last;
    if (now < last) {
        diff -= 1;  // the 32-bit count wrapped
    }
    return diff > AUTORELOAD_QUIET_MS;
}

void autoreload_reset(void) {
    last_autoreload_trigger = 0;
}
