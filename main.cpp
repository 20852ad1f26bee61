// The firmware's run cycle: fernwick_main brings up the port, the outer heap, the console,
// the status indicators and USB, then serves the console.
//
// Until the file system and the boot and program runs join, the cycle is REPL runs only: each
// in a fresh interpreter instance, in the friendly or the raw REPL (shared/runtime/pyexec.h),
// and "soft reboot" between two when one ends with Ctrl-D or SystemExit.
#include <cstring>

#include "ports/da14695/common-hal/busio/UART.h"
#include "py/exception.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/port_heap.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "supervisor/serial.h"
#include "supervisor/status_bar.h"
#include "supervisor/status_led.h"
#include "supervisor/usb.h"

#define PYSTACK_SIZE 2048
#define HEAP_START_SIZE 8192
#define STACK_MARGIN 1024
#define REPL_COLOR 0x303030

// Erase the whole line, cursor to column 0.
static const char line_clear[] = "\x1b[2K\x1b[0G";

static const char *volatile _current_executing_filename;
static volatile bool _vm_is_running;
static uint8_t *_heap;
static uint8_t *_pystack;

bool vm_is_running(void) {
    return _vm_is_running;
}

void supervisor_execution_status(void) {
    const char *name = _current_executing_filename;
    serial_write(name != nullptr ? name : "Done");
}

// ---------------------------------------------------------------------------
// Interpreter instances

static void start_ko(void) {
    ko_stack_set_top(port_stack_get_top());
    size_t stack = port_stack_get_limit();
    ko_stack_set_limit(stack > 2 * STACK_MARGIN ? stack - STACK_MARGIN : stack / 2);
    _pystack = (uint8_t *)port_malloc(PYSTACK_SIZE, false);
    _heap = (uint8_t *)port_malloc(HEAP_START_SIZE, false);
    if (_pystack == nullptr || _heap == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    ko_pystack_init(_pystack, _pystack + PYSTACK_SIZE);
    gc_init(_heap, _heap + HEAP_START_SIZE);
    readline_init0();
    ko_init();
    ko_obj_t path = KO_STATE_VM(sys_mutable)[0];
    ko_obj_list_append(path, ko_obj_new_str_from_cstr("/"));
    ko_obj_list_append(path, ko_obj_new_str_from_cstr("/lib"));
    _vm_is_running = true;
}

static void cleanup_after_vm(void) {
    _vm_is_running = false;
    background_callback_reset();
    ko_deinit();
    gc_deinit();
    port_free(_heap);
    port_free(_pystack);
    _heap = nullptr;
    _pystack = nullptr;
    ko_pystack_init(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// REPL runs

// One REPL run in a fresh interpreter instance, in the mode the console was left in. Returns
// the REPL's exit code (0 after a switch of mode).
static int run_repl(void) {
    start_ko();
    status_led_init();
    new_status_color(REPL_COLOR);
    status_led_deinit();
    int exit_code;
    if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
        supervisor_status_bar_suspend();
        exit_code = pyexec_raw_repl();
        supervisor_status_bar_resume();
    } else {
        _current_executing_filename = "REPL";
        supervisor_status_bar_update();
        print_safe_mode_message(get_safe_mode());
        exit_code = pyexec_friendly_repl();
        _current_executing_filename = nullptr;
        supervisor_status_bar_update();
    }
    cleanup_after_vm();
    new_status_color(0);
    return exit_code;
}

int fernwick_main(void) {
    set_safe_mode(port_init());
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();
    serial_write(line_clear);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    supervisor_status_bar_init();
    serial_write(line_clear);
    usb_set_defaults();
    // Workflow start: USB, then the console on it.
    usb_init();
    serial_init();
    supervisor_status_bar_request_update(true);
    for (;;) {
        // Ctrl-D at a prompt or SystemExit: a fresh instance; a switch of mode: straight on.
        if (run_repl() & (EXEC_RESULT_EXIT | EXEC_RESULT_RELOAD)) {
            ko_cprintf(&ko_plat_print, KO_ERROR_TEXT("soft reboot\n"));
        }
    }
    return 0;
}
