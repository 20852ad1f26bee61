// The status line (see supervisor/status_bar.h): escape ] 0 ; then the snake, the execution
// status, " | ", the version, then escape \ (the terminal's set-title sequence, which a
// terminal emulator shows as its window title).
#include "supervisor/status_bar.h"

#include "py/version.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/serial.h"

// Writes the status line to the console and the display, each with its own switch, and puts
// updates off while the bar is suspended. An update during suspension only leaves _forced_dirty
// set; supervisor_status_bar_resume queues the background callback, which then writes the line.
// Writing passes through write_to_parts, which limits the output to the parts that are switched
// on.
supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj = {{&supervisor_status_bar_type}, true, true, false};

static bool _suspended;
static bool _forced_dirty;
static background_callback_t status_bar_background_cb;

static const char title_start[] = "\x1b]0;";
static const char title_end[] = "\x1b\\";
static const char snake[] = "\xf0\x9f\x90\x8d";

void supervisor_status_bar_init(void) {
    _suspended = false;
    _forced_dirty = false;
    shared_module_supervisor_status_bar_obj.console = true;
    shared_module_supervisor_status_bar_obj.display = true;
    shared_module_supervisor_status_bar_obj.updated = false;
}

// Does nothing while suspended but leaves the flag set, so the update is not lost.
static void status_bar_background(void *data) {
    (void)data;
    if (!_suspended && _forced_dirty) {
        supervisor_status_bar_update();
    }
}

// Without force this only queues the callback, which writes nothing unless an earlier forced
// request is still waiting.
void supervisor_status_bar_request_update(bool force) {
    if (force) {
        _forced_dirty = true;
    }
    background_callback_add(&status_bar_background_cb, status_bar_background, nullptr);
}

void supervisor_status_bar_suspend(void) {
    _suspended = true;
}

void supervisor_status_bar_resume(void) {
    _suspended = false;
    supervisor_status_bar_request_update(false);
}

// Runs `write` with only the outputs that take part switched on.
static void write_to_parts(bool console, bool display, void (*write)(void)) {
    // The previous states are kept and put back after the write, so an output that was disabled
    // before the call is disabled again.
    bool console_was_disabled = serial_console_write_disable(!console);
    bool display_was_disabled = serial_display_write_disable(!display);
    write();
    serial_console_write_disable(console_was_disabled);
    serial_display_write_disable(display_was_disabled);
}

static void write_line(void) {
    serial_write(title_start);
    serial_write(snake);
    supervisor_execution_status();
    serial_write(" | ");
    serial_write(KO_FIRMWARE_VERSION);
    serial_write(title_end);
}

static void write_empty(void) {
    serial_write(title_start);
    serial_write(title_end);
}

void supervisor_status_bar_update(void) {
    if (_suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    // Cleared before the line is written, so a forced request made during the write stays set for
    // the next callback.
    _forced_dirty = false;
    supervisor_status_bar_obj_t *bar = &shared_module_supervisor_status_bar_obj;
    bar->updated = true;
    write_to_parts(bar->console && serial_connected(), bar->display, write_line);
}

void supervisor_status_bar_clear(void) {
    if (_suspended) {
        return;
    }
    supervisor_status_bar_obj_t *bar = &shared_module_supervisor_status_bar_obj;
    write_to_parts(bar->console && serial_connected(), bar->display, write_empty);
}

// Turns one output's switch; one turned off first gets an empty title where a line was.
static void set_part(bool *part, bool enabled, bool is_console) {
    supervisor_status_bar_obj_t *bar = &shared_module_supervisor_status_bar_obj;
    // If no line has been written since init there is nothing to blank. The empty title goes only
    // to the output being turned off: for the console, is_console is true and the display is left
    // out.
    if (*part && !enabled && bar->updated && !_suspended) {
        write_to_parts(is_console, !is_console, write_empty);
    }
    *part = enabled;
    // Redraws on the outputs still switched on; while suspended this becomes a forced request
    // instead.
    supervisor_status_bar_update();
}

void supervisor_status_bar_set_console(bool enabled) {
    set_part(&shared_module_supervisor_status_bar_obj.console, enabled, true);
}

void supervisor_status_bar_set_display(bool enabled) {
    set_part(&shared_module_supervisor_status_bar_obj.display, enabled, false);
}
