// The execution front end and the console's REPL modes (see shared/runtime/pyexec.h).
//
// Console protocol, as a host sees it:
// - Friendly REPL: ">>> " and "... " prompts through the line editor; Ctrl-A at an empty
//   prompt switches to the raw REPL, Ctrl-B repeats the banner, Ctrl-C drops the line,
//   Ctrl-D leaves, Ctrl-E starts paste mode (raw bytes up to Ctrl-D, no editing).
// - Raw REPL: "raw REPL; CTRL-B to exit\r\n", then per command ">", the upload (not echoed)
//   ended by Ctrl-D, "OK", the output, 0x04, the error output, 0x04. Ctrl-D on an empty
//   upload is a soft reboot; Ctrl-B goes back to the friendly REPL.
// - Raw-paste: the upload 0x05 'A' 0x01 asks for it; "R" 0x01, the window (128, two bytes
//   little-endian) and a first credit 0x01 accept it ("R" 0x00 refuses). The host then sends
//   at most one window per credit; the device sends a credit each time it has taken a
//   window's worth. Ctrl-D ends the upload and is acknowledged with 0x04, then the output and
//   error parts follow as in the raw REPL.
//
// The interrupt character is armed only while compiled code runs: a Ctrl-C typed while a
// line is edited or an upload is read is an ordinary byte of that mode.
#include "shared/runtime/pyexec.h"

#include <cstring>

#include "py/compile.h"
#include "py/exception.h"
#include "py/gc.h"
#include "py/hal.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/repl.h"
#include "py/state.h"
#include "py/version.h"
#include "shared/readline/readline.h"

#define RAW_PASTE_WINDOW (128)
#define LINE_START_ALLOC (32)

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

static constexpr ko_build_date_t build_date = ko_make_build_date(__DATE__);

void pyexec_print_version_banner(const ko_print_t *print) {
    ko_printf(print, "Fernwick %s on %s; %s with %s", KO_FIRMWARE_VERSION, build_date.text, port_board_name,
              port_chip_name);
}

static void tx(const char *str, size_t len) {
    ko_hal_stdout_tx_strn(str, len);
}

// ---------------------------------------------------------------------------
// Running a source.

// Prints an uncaught exception; one that fails to print (a raising __str__) leaves a note.
static void print_exception_safely(ko_obj_t exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_print_exception(&ko_plat_print, exc);
        nlr_pop();
    } else {
        ko_cprintf(&ko_plat_print, KO_ERROR_TEXT("\n<exception str() failed>\n"));
    }
}

// The result code of the exception that ended a run, printing it where that is due. A
// SystemExit's exit value is kept to its low byte, like a process's exit status, so that it
// can never set the flag bits of the code.
static int result_of_exception(ko_obj_t exc) {
    if (exc == KO_OBJ_FROM_PTR(KO_STATE_VM(ko_reload_exception))) {
        return EXEC_RESULT_RELOAD;
    }
    if (!ko_obj_exception_match(exc, &ko_type_SystemExit)) {
        print_exception_safely(exc);
        return EXEC_RESULT_EXCEPTION;
    }
    ko_obj_t value = ko_obj_exception_get_value(exc);
    ko_int_t exit_value = 0;
    if (value != ko_const_none && !ko_obj_get_int_maybe(value, &exit_value)) {
        exit_value = 1;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ko_obj_print_helper(&ko_plat_print, value, PRINT_STR);
            ko_print_str(&ko_plat_print, "\n");
            nlr_pop();
        } else {
            print_exception_safely(KO_OBJ_FROM_PTR(nlr.ret_val));
        }
    }
    return EXEC_RESULT_EXIT | (int)(exit_value & 0xff);
}

// Fills the result record's exception fields from the innermost traceback entry.
static void record_exception(pyexec_result_t *result, ko_obj_t exc) {
    result->exception = exc;
    result->exception_line = -1;
    if (!ko_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    ko_obj_exception_get_traceback(exc, &n, &values);
    if (n < 3) {
        return;
    }
    result->exception_line = (int)values[1];
    size_t name_len;
    const char *name = (const char *)qstr_data((qstr)values[0], &name_len);
    if (name_len > PYEXEC_EXCEPTION_FILENAME_MAX) {
        name_len = PYEXEC_EXCEPTION_FILENAME_MAX;
    }
    memcpy(result->exception_filename, name, name_len);
    result->exception_filename[name_len] = 0;
}

static ko_lexer_t *lexer_for(const void *source, unsigned exec_flags) {
    if (exec_flags & EXEC_SOURCE_VSTR) {
        const vstr_t *text = (const vstr_t *)source;
        return ko_lexer_new_from_str_len(KO_QSTR__lt_stdin_gt_, text->buf, text->len, 0);
    }
    if (exec_flags & EXEC_SOURCE_READER) {
        return ko_lexer_new(KO_QSTR__lt_stdin_gt_, *(const ko_reader_t *)source);
    }
    if (exec_flags & EXEC_SOURCE_FILE) {
        return ko_lexer_new_from_file(qstr_from_str((const char *)source));
    }
    return (ko_lexer_t *)source;
}

// The end of every run: the result record, then the second 0x04.
static int finish_run(int ret, ko_obj_t exc, unsigned exec_flags, pyexec_result_t *result) {
    if (result != nullptr) {
        result->return_code = ret;
        if (ret != 0) {
            record_exception(result, exc);
        }
    }
    if (exec_flags & EXEC_PRINT_EOF) {
        tx("\x04", 1);
    }
    return ret;
}

int parse_compile_execute(const void *source, ko_parse_input_kind_t input_kind, unsigned exec_flags,
                          pyexec_result_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_globals_set(&KO_STATE_VM(dict_main));
        ko_locals_set(&KO_STATE_VM(dict_main));
        ko_lexer_t *lex = lexer_for(source, exec_flags);
        qstr source_name = lex->source_name;
        if (input_kind == KO_PARSE_FILE_INPUT) {
            ko_store_global(KO_QSTR___file__, KO_OBJ_NEW_QSTR(source_name));
        }
        ko_parse_tree_t tree = ko_parse(lex, input_kind);
        ko_obj_t module_fun = ko_compile(&tree, source_name, (exec_flags & EXEC_IS_REPL) != 0);
        if (input_kind == KO_PARSE_FILE_INPUT) {
            gc_collect();  // the parse tree's memory is free before the program starts
        }
        ko_hal_set_interrupt_char(CHAR_CTRL_C);
        ko_call_function_0(module_fun);
        ko_hal_set_interrupt_char(-1);
        ko_handle_pending(true);  // a Ctrl-C in the last instructions still interrupts
        nlr_pop();
        if (exec_flags & EXEC_PRINT_EOF) {
            tx("\x04", 1);
        }
        return finish_run(0, KO_OBJ_NULL, exec_flags, result);
    }
    ko_hal_set_interrupt_char(-1);
    ko_handle_pending(false);  // one that came after the program stopped is dropped
    ko_obj_t exc = KO_OBJ_FROM_PTR(nlr.ret_val);
    if (exec_flags & EXEC_SOURCE_READER) {
        // Drains what is left of an upload (the lexer may have closed the reader already,
        // which a reader of uploads allows).
        const ko_reader_t *reader = (const ko_reader_t *)source;
        reader->close(reader->data);
    }
    if (exec_flags & EXEC_PRINT_EOF) {
        tx("\x04", 1);
    }
    return finish_run(result_of_exception(exc), exc, exec_flags, result);
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, KO_PARSE_FILE_INPUT, EXEC_SOURCE_FILE, result);
}

// ---------------------------------------------------------------------------
// The raw-paste reader.

ko_uint_t ko_reader_stdin_readbyte(void *data) {
    ko_reader_stdin_t *reader = (ko_reader_stdin_t *)data;
    if (reader->eof) {
        return KO_READER_EOF;
    }
    int c = ko_hal_stdin_rx_chr();
    if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
        reader->eof = true;
        tx("\x04", 1);
        if (c == CHAR_CTRL_C) {
            ko_obj_exception_t *kbd = KO_STATE_VM(ko_kbd_exception);
            ko_obj_exception_clear_traceback(KO_OBJ_FROM_PTR(kbd));
            nlr_raise(KO_OBJ_FROM_PTR(kbd));
        }
        return KO_READER_EOF;
    }
    if (--reader->window_remain == 0) {
        tx("\x01", 1);
        reader->window_remain = reader->window_max;
    }
    return (ko_uint_t)c;
}

void ko_reader_stdin_close(void *data) {
    ko_reader_stdin_t *reader = (ko_reader_stdin_t *)data;
    if (reader->eof) {
        return;
    }
    reader->eof = true;
    tx("\x04", 1);
    for (;;) {
        int c = ko_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// The raw REPL.

// Empties a line whose buffer grew as far as the heap allowed and gives that growth back, so
// that the memory is free again for the next input.
static void line_give_back(vstr_t *line) {
    vstr_reset(line);
    readline_release_growth(line, LINE_START_ALLOC);
}

// Collects an upload into `line` up to Ctrl-A, Ctrl-B or Ctrl-D and returns that byte;
// Ctrl-C empties the line. A pending exception that arrives while waiting is dropped, as the
// protocol has no place for it. An upload the heap cannot hold is read to its end and
// dropped, and the MemoryError left in *error for the reply.
static int raw_collect(vstr_t *line, ko_obj_t *error) {
    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            for (;;) {
                int c = ko_hal_stdin_rx_chr();
                if (c == CHAR_CTRL_A || c == CHAR_CTRL_B || c == CHAR_CTRL_D) {
                    nlr_pop();
                    return c;
                }
                if (c == CHAR_CTRL_C) {
                    vstr_reset(line);
                    *error = KO_OBJ_NULL;
                } else if (*error == KO_OBJ_NULL) {
                    vstr_reserve(line, 1);
                    vstr_add_byte(line, (uint8_t)c);
                }
            }
        }
        ko_obj_t exc = KO_OBJ_FROM_PTR(nlr.ret_val);
        if (ko_obj_exception_match(exc, &ko_type_MemoryError)) {
            line_give_back(line);
            *error = exc;
        }
    }
}

// Raw-paste mode, after 0x05 'A' 0x01: 0 to go on with the raw REPL, or an exit code.
static int raw_paste_mode(void) {
    static const char accept[] = {'R', 0x01, (char)(RAW_PASTE_WINDOW & 0xff), (char)(RAW_PASTE_WINDOW >> 8), 0x01};
    tx(accept, sizeof(accept));
    ko_reader_stdin_t state = {false, RAW_PASTE_WINDOW, RAW_PASTE_WINDOW};
    ko_reader_t reader = {&state, ko_reader_stdin_readbyte, ko_reader_stdin_close};
    int ret = parse_compile_execute(&reader, KO_PARSE_FILE_INPUT, EXEC_SOURCE_READER | EXEC_PRINT_EOF, nullptr);
    return (ret & EXEC_RESULT_EXIT) ? ret : 0;
}

int pyexec_raw_repl(void) {
    vstr_t *line = vstr_new(LINE_START_ALLOC);
    int ret = 0;
banner:
    ko_hal_stdout_tx_str("raw REPL; CTRL-B to exit\r\n");
    for (;;) {
        line_give_back(line);
        tx(">", 1);
        ko_obj_t error = KO_OBJ_NULL;
        int c = raw_collect(line, &error);
        if (c == CHAR_CTRL_A) {
            if (line->len == 2 && line->buf[0] == CHAR_CTRL_E) {
                if (line->buf[1] == 'A') {
                    ret = raw_paste_mode();
                    if (ret != 0) {
                        break;
                    }
                } else {
                    tx("R\x00", 2);  // a raw-paste request of a kind this device does not know
                }
                continue;
            }
            goto banner;
        }
        if (c == CHAR_CTRL_B) {
            tx("\r\n", 2);
            pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
            ret = 0;
            break;
        }
        // Ctrl-D: run the upload.
        tx("OK", 2);
        if (error != KO_OBJ_NULL) {
            tx("\x04", 1);
            print_exception_safely(error);
            tx("\x04", 1);
            continue;
        }
        if (line->len == 0) {
            tx("\r\n", 2);
            ret = EXEC_RESULT_EXIT;  // a soft reboot
            break;
        }
        ret = parse_compile_execute(line, KO_PARSE_FILE_INPUT, EXEC_SOURCE_VSTR | EXEC_PRINT_EOF, nullptr);
        if (ret & (EXEC_RESULT_EXIT | EXEC_RESULT_RELOAD)) {
            break;
        }
    }
    vstr_free(line);
    return ret;
}

// ---------------------------------------------------------------------------
// The friendly REPL.

// Reports an exception that came while the REPL read a line: one that came while it waited
// for a key (after the text on the terminal's row), or the line editor's MemoryError for a
// line it refused, whose own line end is already written.
static void report_reading_exception(ko_obj_t exc) {
    ko_handle_pending(false);
    if (!readline_state()->line_refused) {
        tx("\r\n", 2);
    }
    print_exception_safely(exc);
}

// Reads the further lines of a statement while it needs them. False when it is abandoned:
// Ctrl-C, or an exception while reading (which is printed).
static bool read_continuation(vstr_t *line) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        while (ko_repl_continue_with_input(vstr_null_terminated_str(line))) {
            vstr_add_byte(line, '\n');
            int r = readline(line, "... ");
            if (r == CHAR_CTRL_C) {
                tx("\r\n", 2);
                nlr_pop();
                return false;
            }
            if (r == CHAR_CTRL_D) {
                break;  // run what was collected
            }
        }
        nlr_pop();
        return true;
    }
    report_reading_exception(KO_OBJ_FROM_PTR(nlr.ret_val));
    return false;
}

// Paste mode: collects raw bytes up to Ctrl-D and runs them as a module. 0 to prompt again,
// or an exit code for the run cycle.
//
// A paste the heap cannot hold is refused whole: at the first byte that finds no room the
// bell rings, the text is dropped, and the rest is read and dropped without echo up to
// Ctrl-D, which then reports MemoryError instead of running a part of it.
static int paste_mode(vstr_t *line) {
    ko_hal_stdout_tx_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    volatile bool refused = false;  // read after a non-local exit
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        for (;;) {
            int c = ko_hal_stdin_rx_chr();
            if (c == CHAR_CTRL_C) {
                tx("\r\n", 2);
                nlr_pop();
                return 0;
            }
            if (c == CHAR_CTRL_D) {
                tx("\r\n", 2);
                if (refused) {
                    ko_raise_msg(&ko_type_MemoryError, KO_ERROR_TEXT("paste too long for the free memory; it was dropped"));
                }
                break;
            }
            if (refused) {
                continue;
            }
            if (!readline_try_reserve(line, 1)) {
                refused = true;
                line_give_back(line);
                tx("\x07", 1);
                continue;
            }
            vstr_add_byte(line, (uint8_t)c);
            if (c == '\r') {
                ko_hal_stdout_tx_str("\r\n=== ");
            } else {
                char b = (char)c;
                tx(&b, 1);
            }
        }
        nlr_pop();
    } else {
        ko_handle_pending(false);
        if (!refused) {
            tx("\r\n", 2);
        }
        print_exception_safely(KO_OBJ_FROM_PTR(nlr.ret_val));
        return 0;  // the paste is abandoned
    }
    int ret = parse_compile_execute(line, KO_PARSE_FILE_INPUT, EXEC_IS_REPL | EXEC_SOURCE_VSTR, nullptr);
    return (ret & (EXEC_RESULT_EXIT | EXEC_RESULT_RELOAD)) ? ret : 0;
}

int pyexec_friendly_repl(void) {
    vstr_t *line = vstr_new(LINE_START_ALLOC);
    int ret = 0;
banner:
    tx("\r\n", 2);
    pyexec_print_version_banner(&ko_plat_print);
    tx("\r\n", 2);
    for (;;) {
        // An interrupted program may have left the heap locked.
        KO_STATE_THREAD(gc_lock_depth) = 0;
        // A long statement's growth of the buffer goes back to the heap: on a full heap the
        // next statement may need it to compile (`del big` must still work).
        line_give_back(line);
        int r;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            r = readline(line, ">>> ");
            nlr_pop();
        } else {
            // The text typed so far still counts, as if Enter had been pressed.
            report_reading_exception(KO_OBJ_FROM_PTR(nlr.ret_val));
            r = 0;
        }
        if (r == CHAR_CTRL_A) {
            tx("\r\n", 2);
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            ret = 0;
            break;
        }
        if (r == CHAR_CTRL_B) {
            tx("\r\n", 2);
            goto banner;
        }
        if (r == CHAR_CTRL_C) {
            tx("\r\n", 2);
            continue;
        }
        if (r == CHAR_CTRL_D) {
            tx("\r\n", 2);
            ret = EXEC_RESULT_EXIT;
            break;
        }
        if (r == CHAR_CTRL_E) {
            ret = paste_mode(line);
            if (ret != 0) {
                break;
            }
            continue;
        }
        if (line->len == 0 || !read_continuation(line)) {
            continue;
        }
        ret = parse_compile_execute(line, KO_PARSE_SINGLE_INPUT, EXEC_IS_REPL | EXEC_SOURCE_VSTR, nullptr);
        if (ret & (EXEC_RESULT_EXIT | EXEC_RESULT_RELOAD)) {
            break;
        }
    }
    vstr_free(line);
    return ret;
}
