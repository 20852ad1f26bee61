// korrin's interactive session (see ports/host/host_repl.h).
#include "ports/host/host_repl.h"

#include "ports/host/host_console.h"
#include "ports/host/host_files.h"
#include "ports/host/host_heap.h"
#include "py/gc.h"
#include "py/hal.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"

// The version banner names the program and the machine it runs on.
const char port_board_name[] = "korrin on a Linux host";
const char port_chip_name[] = "x86";

// A fresh interpreter instance, as the board makes one for each run.
static void soft_reboot(size_t pystack_bytes, size_t heap_bytes, const char *drive) {
    ko_cprintf(&ko_plat_print, KO_ERROR_TEXT("soft reboot\n"));
    bool stress = gc_stress_enabled();
    host_files_stop();
    ko_deinit();
    host_heap_stop();
    if (!host_heap_start(pystack_bytes, heap_bytes)) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    gc_set_stress(stress);
    ko_init();
    readline_init0();
    // The same drive mounted a moment ago: a failure now can only be the heap's.
    const char *error = host_files_start(drive, nullptr);
    if (error != nullptr) {
        ko_printf(&ko_plat_print, "korrin: %s\n", error);
    }
}

int host_repl_run(size_t pystack_bytes, size_t heap_bytes, const char *drive) {
    host_console_start();
    readline_init0();
    int status = 0;
    for (;;) {
        int ret = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
        if (ko_hal_stdin_at_eof()) {
            status = (ret & EXEC_RESULT_EXIT) ? ret & 0xff : 0;
            break;
        }
        if (ret & EXEC_RESULT_EXIT) {
            if (pyexec_mode_kind == PYEXEC_MODE_FRIENDLY_REPL) {
                status = ret & 0xff;
                break;
            }
            soft_reboot(pystack_bytes, heap_bytes, drive);
        }
        // 0: a switch to the other REPL.
    }
    host_console_stop();
    return status;
}
