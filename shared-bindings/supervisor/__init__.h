// The supervisor module: a program's view of the supervisor that runs it (why it runs, what
// runs next, reloads, settings, the last traceback, auto-reload, the status line and LED).
//
// Everything here is a thin layer over state the supervisor keeps outside the interpreter
// heap (supervisor/run_cycle.h, supervisor/reload.h, supervisor/status_bar.h), so a change
// outlives the run that made it. No operation changes that state before its checks passed.
#pragma once

#include "py/obj.h"

// The module's two singletons.
extern const ko_obj_type_t supervisor_runtime_type;
extern const ko_obj_base_t supervisor_runtime_obj;
extern const ko_obj_type_t supervisor_status_bar_type;

// The enumeration of run reasons (supervisor.RunReason); its members print as
// supervisor.RunReason.NAME.
extern const ko_obj_type_t supervisor_run_reason_type;
// The member for a run reason value (0..3).
ko_obj_t supervisor_run_reason_member(int reason);

// Replaces the next-program configuration: `filename` (NULL: none) must name something that
// exists, relative to `working_directory` when that is given (ValueError "File not found"),
// and `working_directory` must exist (ValueError "Invalid working_directory"). With no options
// and no file name the configuration is only cleared. The new record (one block of the outer
// heap with its strings) is made before the old one is freed, so a MemoryError leaves the old
// one in place.
void common_hal_supervisor_set_next_code_file(const char *filename, const char *working_directory, uint8_t options);
// The stored traceback text of the last run that ended with an uncaught exception, as str,
// or None when there is none or it is empty.
ko_obj_t common_hal_supervisor_get_previous_traceback(void);
// (milliseconds since start-up - 65536) mod 2^29: wraps first 65.536 s after start-up.
ko_int_t common_hal_supervisor_ticks_ms(void);
