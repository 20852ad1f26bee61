// The pending-exception slot: code outside the interpreter (the console's interrupt
// character, the auto-reload request) asks for an exception to be raised at the
// interpreter's next safe point.
//
// Invariant: ko_pending_exception is NULL or a pre-built exception object; it is written by
// one plain store from any context and read-and-cleared only by the interpreter's thread,
// with one atomic exchange, so an interrupt that arrives during the clear is never lost.
// Nothing here allocates.
#include "py/exception.h"
#include "py/runtime.h"
#include "py/nlr.h"

// The console's interrupt character: -1 (none) or the byte (Ctrl-C, 3) that the console's
// receive path turns into a scheduled KeyboardInterrupt while compiled code runs. One word,
// written by the main thread and read from receive callbacks, so no lock is needed.
volatile int ko_interrupt_char = -1;

volatile int ko_background_work_queued;

void ko_hal_set_interrupt_char(int c) {
    ko_interrupt_char = c;
}

void ko_sched_keyboard_interrupt(void) {
    ko_obj_exception_t *exc = KO_STATE_VM(ko_kbd_exception);
    if (exc == nullptr) {
        return;  // no interpreter instance
    }
    // Tracebacks of earlier interrupts must not accumulate on the shared object.
    exc->traceback = (ko_obj_traceback_t *)&ko_const_empty_traceback_obj;
    KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_FROM_PTR(exc);
}

void ko_sched_exception(ko_obj_t exc) {
    KO_STATE_THREAD(ko_pending_exception) = exc;
}

bool ko_hal_is_interrupted(void) {
    return KO_STATE_THREAD(ko_pending_exception) != KO_OBJ_NULL;
}

void ko_handle_pending_internal(ko_handle_pending_behavior_t behavior) {
    if (behavior == KO_HANDLE_PENDING_CALLBACKS_ONLY || KO_STATE_THREAD(ko_pending_exception) == KO_OBJ_NULL) {
        return;
    }
    ko_obj_t exc = __atomic_exchange_n((ko_obj_t *)&KO_STATE_THREAD(ko_pending_exception), KO_OBJ_NULL,
                                       __ATOMIC_SEQ_CST);
    if (exc != KO_OBJ_NULL && behavior == KO_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
        nlr_raise(exc);
    }
}
