// Running Python code that may not end: a timer signal schedules a KeyboardInterrupt after a
// while, as the console's Ctrl-C does, and the next pending check raises it.
#pragma once

#include <csignal>
#include <sys/time.h>

#include "exception_text.h"
#include "py/runtime.h"

inline void interrupt_on_alarm(int) {
    ko_sched_keyboard_interrupt();
}

// What f() raised (KO_OBJ_NULL if nothing), with an interrupt after `ms` milliseconds if it
// had not ended by then. An interrupt that comes too late to be raised is dropped.
template <typename F>
ko_obj_t caught_with_interrupt_after(int ms, F f) {
    struct sigaction sa = {};
    sa.sa_handler = interrupt_on_alarm;
    sigaction(SIGALRM, &sa, nullptr);
    struct itimerval timer = {};
    timer.it_value.tv_usec = ms * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    ko_obj_t exc = caught(f);
    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    signal(SIGALRM, SIG_DFL);
    ko_handle_pending(false);
    return exc;
}
