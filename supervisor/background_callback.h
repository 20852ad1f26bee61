// The background-callback queue: deferred calls that any context (interrupt handlers,
// platform threads) queues for the main thread, which runs them at the interpreter's pending
// checks, at function returns and while waiting.
//
// Invariants: a record is queued at most once (it is queued exactly when it has a
// predecessor or is the head); the queue is changed only with interrupts disabled; callbacks
// run on the main thread with interrupts enabled, in the order queued; records are owned by
// their users and nothing here allocates.
#pragma once

typedef void (*background_callback_fun)(void *data);

struct background_callback_t {
    background_callback_fun fun;
    void *data;
    struct background_callback_t *next;
    struct background_callback_t *prev;
};

// Stores fun and data in `cb`, then queues it (if not already queued) and wakes the main
// thread. Any context.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// Queues `cb` as it is (if not already queued) and wakes the main thread. Any context.
void background_callback_add_core(background_callback_t *cb);
// Runs every callback queued before the call, in order; callbacks queued meanwhile (a record
// re-queuing itself included) wait for the next run. Does nothing while a run is already in
// progress or prevented. Main thread only.
void background_callback_run_all(void);
// Keeps runs from starting until the matching allow (nestable); for code that must not be
// re-entered from background work.
void background_callback_prevent(void);
void background_callback_allow(void);
// True while runs are prevented or one is in progress.
bool background_callback_pending(void);
// True if any record is queued.
bool background_callback_queued(void);
// At the end of an interpreter instance: drops every queued record that lives on the
// collected heap or whose data does, keeps the others in order, and clears the in-progress
// mark.
void background_callback_reset(void);
// Marks the data of every queued record as a collector root.
void background_callback_gc_collect(void);
