// The firmware's run cycle: fernwick_main brings up the port, the outer heap, the console,
// the status indicators and USB, then serves the console.
//
// Until the execution front end and the full boot/run cycle join, the console is served by
// a small line loop: each line typed is compiled as interactive input and run in the current
// interpreter instance, with the value or traceback printed; Ctrl-C cancels a line or
// interrupts what runs, Ctrl-D on an empty line starts a fresh instance ("soft reboot").
#include <cstring>

#include "ports/da14695/common-hal/busio/UART.h"
#include "py/exception.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/port_heap.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/version.h"
#include "py/vstr.h"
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
// The console line loop

enum line_result_t { LINE_OK, LINE_CANCELLED, LINE_END };

// Skips the rest of an escape sequence (cursor keys and the like are not edited here).
static void skip_escape(void) {
    int c = ko_hal_stdin_rx_chr();
    if (c != '[' && c != 'O') {
        return;
    }
    do {
        c = ko_hal_stdin_rx_chr();
    } while (!(c >= 0x40 && c <= 0x7e));
}

// Reads one line into `line`, echoing it. Backspace removes a character (a whole UTF-8
// sequence).
static line_result_t read_line(vstr_t *line) {
    for (;;) {
        int c = ko_hal_stdin_rx_chr();
        if (c == '\r' || c == '\n') {
            ko_hal_stdout_tx_strn("\r\n", 2);
            return LINE_OK;
        }
        if (c == 3) {
            ko_hal_stdout_tx_strn("\r\n", 2);
            return LINE_CANCELLED;
        }
        if (c == 4 && line->len == 0) {
            ko_hal_stdout_tx_strn("\r\n", 2);
            return LINE_END;
        }
        if (c == 8 || c == 127) {
            if (line->len > 0) {
                do {
                    line->len--;
                } while (line->len > 0 && ((uint8_t)line->buf[line->len] & 0xC0) == 0x80);
                ko_hal_stdout_tx_strn("\b \b", 3);
            }
            continue;
        }
        if (c == 0x1b) {
            skip_escape();
            continue;
        }
        if (c >= 0x20) {
            char ch = (char)c;
            vstr_add_byte(line, (uint8_t)c);
            ko_hal_stdout_tx_strn(&ch, 1);
        }
    }
}

static void run_line(const vstr_t *line) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_lexer_t *lex = ko_lexer_new_from_str_len(KO_QSTR__lt_stdin_gt_, line->buf, line->len, 0);
        ko_hal_set_interrupt_char(3);
        ko_parse_compile_execute(lex, KO_PARSE_SINGLE_INPUT, &KO_STATE_VM(dict_main), &KO_STATE_VM(dict_main));
        ko_hal_set_interrupt_char(-1);
        ko_handle_pending(true);  // an interrupt that came during the last instructions
        nlr_pop();
    } else {
        ko_hal_set_interrupt_char(-1);
        ko_handle_pending(false);  // one that came after the run ended is dropped
        ko_obj_print_exception(&ko_plat_print, KO_OBJ_FROM_PTR(nlr.ret_val));
    }
}

// One interpreter instance: lines until Ctrl-D on an empty line.
static void serve_console(void) {
    start_ko();
    status_led_init();
    new_status_color(REPL_COLOR);
    status_led_deinit();
    _current_executing_filename = "REPL";
    supervisor_status_bar_update();
    ko_printf(&ko_plat_print, "Fernwick %s on the simulated DA14695 Development Kit USB\n", KO_FIRMWARE_VERSION);
    ko_printf(&ko_plat_print, "Type a line of Python; Ctrl-D starts a fresh interpreter.\n");
    print_safe_mode_message(get_safe_mode());
    for (;;) {
        vstr_t line;
        line_result_t result = LINE_CANCELLED;
        ko_hal_stdout_tx_str(">>> ");
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            vstr_init(&line, 32);
            result = read_line(&line);
            if (result == LINE_OK && line.len > 0) {
                run_line(&line);
            }
            vstr_clear(&line);
            nlr_pop();
        } else {
            // A pending exception delivered while reading (an interrupt before the prompt).
            ko_hal_stdout_tx_strn("\r\n", 2);
        }
        if (result == LINE_END) {
            break;
        }
    }
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    new_status_color(0);
    cleanup_after_vm();
    ko_hal_stdout_tx_str("soft reboot\r\n");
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
        serve_console();
    }
    return 0;
}
