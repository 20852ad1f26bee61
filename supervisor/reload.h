// Auto-reload: the USB host's writes to the drive stop the running program with the reload
// request and run it again once the writes have been quiet for a while; and the run reason
// that tells a program why it runs.
//
// last_autoreload_trigger is one word written by the USB thread and read by the main thread:
// 0 while no reload is pending, else the millisecond time of the last trigger (1 for a
// trigger at time 0). Suspension bits hold reloads back; a trigger while suspended is lost.
#pragma once

#include <cstdint>

enum supervisor_run_reason_t : uint8_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
};

// Reasons for holding reloads back (bits of the suspension set).
#define AUTORELOAD_SUSPEND_REPL (0x1)
#define AUTORELOAD_SUSPEND_BLE (0x2)
#define AUTORELOAD_SUSPEND_USB (0x4)
#define AUTORELOAD_SUSPEND_WEB (0x8)

// How long host writes must have been quiet before a pending reload is due.
#define AUTORELOAD_QUIET_MS (750)

// Why the current program runs (kept across interpreter instances).
supervisor_run_reason_t supervisor_get_run_reason(void);
void supervisor_set_run_reason(supervisor_run_reason_t reason);

// Turns auto-reload on (forgetting a pending trigger) or off.
void autoreload_enable(void);
void autoreload_disable(void);
bool autoreload_is_enabled(void);
// Sets / clears suspension bits.
void autoreload_suspend(uint32_t mask);
void autoreload_resume(uint32_t mask);
// The host wrote to the drive (any thread): ignored while disabled or suspended; the first
// trigger of a quiet period starts a reload (reload_initiate with RUN_REASON_AUTO_RELOAD),
// later ones only move the trigger time forward.
void autoreload_trigger(void);
// Whether a trigger is stored.
bool autoreload_pending(void);
// Whether a pending reload is due: not suspended and more than AUTORELOAD_QUIET_MS since the
// last trigger.
bool autoreload_ready(void);
// Forgets a pending trigger.
void autoreload_reset(void);
// Sets the run reason, makes the interpreter's pre-built reload request its pending
// exception (nothing when no interpreter instance exists) and wakes the main thread.
void reload_initiate(supervisor_run_reason_t run_reason);
