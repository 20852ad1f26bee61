// The status line: the execution status and version sent as the terminal's window title
// (escape ] 0 ; ... escape \), to the console and/or the display terminal.
#pragma once

#include "py/obj.h"

struct supervisor_status_bar_obj_t {
    ko_obj_base_t base;  // supervisor_status_bar_type: the object is supervisor.status_bar
    bool console;        // the console takes part (initially true)
    bool display;        // the display terminal takes part (initially true)
    bool updated;        // a line has been written since start
};

extern supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj;

void supervisor_status_bar_init(void);
// While suspended, updates are only remembered (forced) for the resume.
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
// Queues an update on the main thread; `force` makes it happen even if nothing changed.
void supervisor_status_bar_request_update(bool force);
// Writes the status line now (unless suspended).
void supervisor_status_bar_update(void);
// Writes an empty title (unless suspended).
void supervisor_status_bar_clear(void);
// Switch an output's part in the status line: a switch turned off first clears the line it
// had written there; then the line is written again.
void supervisor_status_bar_set_console(bool enabled);
void supervisor_status_bar_set_display(bool enabled);

// Writes the one-line execution status (the running file, "LINE@FILE TYPE" after an
// exception, or "Done"); provided by the run cycle.
void supervisor_execution_status(void);
