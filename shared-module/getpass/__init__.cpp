// Reading a password from the console (see shared-bindings/getpass/__init__.h).
//
// A carriage return ends the line, as the board's console sends for Enter, and so does a
// line feed, which is how a host's terminal or a pipe ends lines; were the line ended by a
// carriage return, a line feed that comes first in the next call is the rest of that CR LF
// pair and is skipped. When a host's input has ended for good, the text typed so far is the
// line (EOFError if there is none), since no more bytes can come.
#include "py/hal.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared-bindings/getpass/__init__.h"

#define CHAR_CTRL_C (3)
#define CHAR_CTRL_D (4)
#define CHAR_BACKSPACE (8)
#define CHAR_DELETE (127)

// Survives between calls (and runs): whether the last line ended with a carriage return.
static bool last_line_ended_with_cr;

// Removes the last UTF-8 character: its lead byte and any continuation bytes after it.
static void remove_last_char(vstr_t *line) {
    while (line->len > 0) {
        uint8_t b = (uint8_t)line->buf[--line->len];
        if ((b & 0xc0) != 0x80) {
            break;
        }
    }
}

ko_obj_t shared_module_getpass_getpass(ko_obj_t prompt, const ko_print_t *print) {
    if (prompt == KO_OBJ_NULL) {
        ko_print_str(print, "Password: ");
    } else {
        size_t prompt_len;
        const char *prompt_text = ko_obj_str_get_data(prompt, &prompt_len);
        ko_print_strn(print, prompt_text, prompt_len, 0, ' ', 0);
    }
    vstr_t line;
    vstr_init(&line, 16);
    bool first = true;
    for (;;) {
        int c = ko_hal_stdin_rx_chr();
        bool skip_lf = first && last_line_ended_with_cr;
        first = false;
        last_line_ended_with_cr = false;
        if (c == CHAR_CTRL_C) {
            ko_raise_msg(&ko_type_KeyboardInterrupt, nullptr);
        }
        if (c == CHAR_CTRL_D) {
            if (line.len == 0) {
                ko_raise_msg(&ko_type_EOFError, nullptr);
            }
            if (ko_hal_stdin_at_eof()) {
                break;
            }
            continue;
        }
        if (c == CHAR_BACKSPACE || c == CHAR_DELETE) {
            remove_last_char(&line);
            continue;
        }
        if (c == '\r' || (c == '\n' && !skip_lf)) {
            last_line_ended_with_cr = c == '\r';
            break;
        }
        if (c < 32) {
            continue;
        }
        vstr_add_byte(&line, (uint8_t)c);
    }
    ko_print_str(&ko_plat_print, "\r\n");
    return ko_obj_new_str_from_vstr(&line);
}
