// The supervisor module's native layer (see shared-bindings/supervisor/__init__.h).
#include "shared-bindings/supervisor/__init__.h"

#include <cstring>

#include "py/nlr.h"
#include "py/vstr.h"
#include "py/objstr.h"
#include "py/port_heap.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/run_cycle.h"
#include "supervisor/tick.h"

// Whether a path exists as os.stat sees it (any error counts as no).
static bool path_exists_now(const char *path) {
    bool found = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_stat(path);
        found = true;
        nlr_pop();
    }
    return found;
}

// All path checks and the allocation come before the stored configuration is touched, so a call
// that raises leaves the earlier one in force.
void common_hal_supervisor_set_next_code_file(const char *filename, const char *working_directory, uint8_t options) {
    if (filename == nullptr) {
        filename = "";
    }
    // A relative file name is run from the working directory, so that is where it must be.
    if (working_directory != nullptr && filename[0] != '/' && filename[0] != 0) {
        if (!path_exists_now(working_directory)) {
            ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_working_directory);
        }
        vstr_t full;
        // The 2 covers the "/" and the final null: "/app" and "main.py" need 4 + 7 + 2 = 13 bytes.
        vstr_init(&full, strlen(working_directory) + strlen(filename) + 2);
        vstr_add_str(&full, working_directory);
        vstr_add_byte(&full, '/');
        vstr_add_str(&full, filename);
        bool found = path_exists_now(vstr_null_terminated_str(&full));
        // Cleared before the raise below, which would otherwise skip it and leave the buffer
        // allocated.
        vstr_clear(&full);
        if (!found) {
            ko_raise_ValueError(KO_ERROR_TEXT("File not found"));
        }
    } else {
        if (!path_exists_now(filename)) {
            ko_raise_ValueError(KO_ERROR_TEXT("File not found"));
        }
        if (working_directory != nullptr && !path_exists_now(working_directory)) {
            ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_working_directory);
        }
    }
    // Stays null when there are neither options nor a file name, and storing null then drops the
    // earlier configuration.
    supervisor_next_code_info_t *info = nullptr;
    if (options != 0 || filename[0] != 0) {
        size_t name_len = strlen(filename);
        size_t dir_len = working_directory != nullptr ? strlen(working_directory) : 0;
        // One block holds the struct and both strings, so a single port_free releases everything.
        // "main.py" with "/app" adds 8 + 5 = 13 bytes to the struct.
        size_t size = sizeof(supervisor_next_code_info_t) + name_len + 1 + (working_directory != nullptr ? dir_len + 1 : 0);
        info = (supervisor_next_code_info_t *)port_malloc(size, false);
        if (info == nullptr) {
            m_malloc_fail(size);
        }
        char *name = (char *)(info + 1);
        memcpy(name, filename, name_len + 1);
        info->filename = name;
        info->working_directory = nullptr;
        if (working_directory != nullptr) {
            char *dir = name + name_len + 1;
            memcpy(dir, working_directory, dir_len + 1);
            info->working_directory = dir;
        }
        info->options = options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    }
    // Freed only now that the strings are copied, so arguments pointing into the old block would
    // still have been read intact.
    if (next_code_configuration != nullptr) {
        port_free(next_code_configuration);
    }
    next_code_configuration = info;
}

ko_obj_t common_hal_supervisor_get_previous_traceback(void) {
    const char *text = prev_traceback_string;
    if (text == nullptr || text[0] == 0) {
        return ko_const_none;
    }
    return ko_obj_new_str(text, strlen(text));
}

// The mask keeps 29 bits, so the result runs from 0 to 536870911 and wraps about every 6.2 days;
// compare two values by their difference modulo 2^29. Subtracting 65536 brings the first wrap
// early: a tick count of 0 gives 536805376, and 65536 gives 0.
ko_int_t common_hal_supervisor_ticks_ms(void) {
    return (ko_int_t)((supervisor_ticks_ms64() - 65536) & 0x1FFFFFFF);
}
