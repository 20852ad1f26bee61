// input([prompt]). (open() is the virtual file system's, extmod/vfs.cpp.)
//
// input() reads one line of console input: through the line editor on a raw console (a
// board's), else gathered here byte by byte with the editor's return codes (0 for a finished
// line, 3 for Ctrl-C, 4 for Ctrl-D, also the end of the host's input) and not echoed, so
// piped input behaves as it does for other Pythons.
#include "py/errno_table.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"

// Reads a line into `line` (without its end); returns 0, CHAR_CTRL_C or CHAR_CTRL_D.
static int read_console_line(vstr_t *line) {
    for (;;) {
        int c = ko_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C) {
            return CHAR_CTRL_C;
        }
        if (c == CHAR_CTRL_D) {
            // Ctrl-D ends input only on an empty line; otherwise it ends the line.
            return line->len == 0 ? CHAR_CTRL_D : 0;
        }
        if (c == '\n') {
            return 0;
        }
        if (c == '\r') {
            continue;  // a terminal's CR LF is one line end
        }
        vstr_add_byte(line, (uint8_t)c);
    }
}

static ko_obj_t builtin_input(size_t n_args, const ko_obj_t *args) {
    if (n_args == 1) {
        ko_obj_print(args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    int ret = ko_hal_console_is_raw() ? readline(&line, "") : read_console_line(&line);
    if (ret == CHAR_CTRL_C) {
        ko_raise_msg(&ko_type_KeyboardInterrupt, nullptr);
    }
    if (ret == CHAR_CTRL_D && line.len == 0) {
        ko_raise_msg(&ko_type_EOFError, nullptr);
    }
    return ko_obj_new_str_from_vstr(&line);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_input_obj, 0, 1, builtin_input);
