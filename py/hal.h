// What the interpreter core needs from the port: console bytes, time and background work.
// Each program (the board, korrin, the unit tests) provides these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"

// Raw console output, and cooked output that turns a lone "\n" into "\r\n".
void ko_hal_stdout_tx_strn(const char *str, size_t len);
void ko_hal_stdout_tx_str(const char *str);
void ko_hal_stdout_tx_strn_cooked(const char *str, size_t len);
// Sends console output the port has buffered (print(..., flush=True)); a no-op where output
// is not buffered.
void ko_hal_stdout_flush(void);
// Error output (sys.stderr): cooked console output on a board, whose console is its only
// output; the process's standard error on a host.
void ko_hal_stderr_tx_strn(const char *str, size_t len);
// Blocks for one input byte, running background work and delivering pending exceptions.
int ko_hal_stdin_rx_chr(void);
// True once console input has ended for good (a host's standard input reached its end, after
// which ko_hal_stdin_rx_chr answers Ctrl-D); a board's console never ends.
bool ko_hal_stdin_at_eof(void);
// True when console input arrives key by key with nothing echoed (a board's serial console;
// a host terminal while korrin's REPL holds it in raw mode), so that input() must read through
// the line editor, which echoes and edits. False where lines come ready-made (a host's
// line-buffered terminal, piped input).
bool ko_hal_console_is_raw(void);
// The subset of poll_flags (KO_STREAM_POLL_RD, KO_STREAM_POLL_WR) the console is ready for.
uintptr_t ko_hal_stdio_poll(uintptr_t poll_flags);

uint64_t ko_hal_ticks_ms(void);
uint64_t ko_hal_ticks_us(void);
void ko_hal_delay_ms(uint32_t ms);

// Runs queued background callbacks (the port's deferred-work queue).
void background_callback_run_all(void);
// Non-zero while the port has background callbacks queued: the port sets it (from any
// context) when it queues one and clears it when a run takes the queue. The interpreter's
// frequent checks (jumps, calls, returns, printing) read it before calling into the port.
extern volatile int ko_background_work_queued;
// Runs the queued background callbacks, if there are any.
static inline void background_callback_run_queued(void) {
    if (KO_UNLIKELY(ko_background_work_queued != 0)) {
        background_callback_run_all();
    }
}
// True while the port's background work should not run (re-entrancy guard).
bool background_callback_pending(void);

// Restarts into safe mode with a reason (the host programs print it and exit).
enum safe_mode_t {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT = 1,
    SAFE_MODE_FLASH_WRITE_FAIL = 2,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3,
    SAFE_MODE_HARD_FAULT = 4,
    SAFE_MODE_INTERRUPT_ERROR = 5,
    SAFE_MODE_MANUAL = 6,
    SAFE_MODE_NLR_JUMP_FAIL = 7,
    SAFE_MODE_NO_FERNWICK = 8,
    SAFE_MODE_NO_HEAP = 9,
    SAFE_MODE_PROGRAMMATIC = 10,
    SAFE_MODE_SAFEMODE_PY_ERROR = 11,
    SAFE_MODE_SDK_FATAL_ERROR = 12,
    SAFE_MODE_STACK_OVERFLOW = 13,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO = 14,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS = 15,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES = 16,
    SAFE_MODE_USER = 17,
    SAFE_MODE_WATCHDOG = 18,
};
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);
