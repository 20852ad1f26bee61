// The firmware's run cycle: fernwick_main brings up the port, the outer heap, the console,
// the internal drive and the status indicators, runs boot.py once, starts USB, and then
// alternates between the user's program, a wait for a key or a reload, and the REPL.
//
// Every program run and every REPL run gets a fresh interpreter instance (start_ko) that is
// torn down afterwards (cleanup_after_vm). Nothing of one run reaches the next except what
// lives outside the collected heap: the run reason, the next-program configuration and the
// last traceback text (outer heap), the drive's static mount and its flags, auto-reload's
// switch and the REPL mode.
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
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
#include "py/state.h"
#include "py/vstr.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/os/__init__.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/background_callback.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/reload.h"
#include "supervisor/run_cycle.h"
#include "supervisor/safe_mode.h"
#include "supervisor/serial.h"
#include "supervisor/status_bar.h"
#include "supervisor/status_led.h"
#include "supervisor/tick.h"
#include "supervisor/usb.h"

#define STACK_MARGIN 1024
#define BOOT_TEXT_SIZE 512
#define BOOT_OUT_WRITE_DELAY_MS 1000

#define COLOR_ALL_DONE 0x003000
#define COLOR_EXCEPTION 0x300000
#define COLOR_SAFE_MODE 0x303000
#define COLOR_REPL 0x303030
#define BLINK_PERIOD_MS 400
#define BLINK_ON_MS 100
#define BLINK_PAUSE_MS 5000
#define RELOAD_POLL_MS 50

static const char board_id[] = "renesas_da14695_dk_usb";

// Erase the whole line, cursor to column 0.
static const char line_clear[] = "\x1b[2K\x1b[0G";

static const char *const boot_py_filenames[] = {"boot.py", "boot.txt"};
static const char *const supervisor_allowed_main_filenames[] = {"code.txt", "code.py", "main.py", "main.txt"};
static const char *const double_extension_filenames[] = {"code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
                                                         "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};
static const char *const repl_py_filenames[] = {"repl.py"};

static pyexec_result_t _exec_result;
static const char *volatile _current_executing_filename;
static volatile bool _vm_is_running;
static uint8_t *_heap;
static uint8_t *_pystack;
static size_t _pystack_size;
static size_t _heap_size;
// Once a configured size could not be had, the defaults are used from then on.
static bool _use_default_sizes;

supervisor_next_code_info_t *next_code_configuration;
char *prev_traceback_string;

bool vm_is_running(void) {
    return _vm_is_running;
}

// Writes a compressed message to the console (cooked, and captured during the boot phase).
static void message(ko_rom_error_text_t text) {
    serial_write_compressed(text);
}

// ---------------------------------------------------------------------------
// The execution status of the status line.

static void serial_print_strn(void *env, const char *str, size_t len) {
    (void)env;
    serial_write_substring(str, (uint32_t)len);
}

static const ko_print_t serial_print = {nullptr, serial_print_strn};

void supervisor_execution_status(void) {
    const char *name = _current_executing_filename;
    if (name != nullptr) {
        serial_write(name);
    } else if ((_exec_result.return_code & EXEC_RESULT_EXCEPTION) && _exec_result.exception_line > 0 &&
               _exec_result.exception != KO_OBJ_NULL) {
        ko_printf(&serial_print, "%d@%s %q", _exec_result.exception_line, _exec_result.exception_filename,
                  ko_obj_get_type(_exec_result.exception)->name);
    } else {
        serial_write("Done");
    }
}

// ---------------------------------------------------------------------------
// Interpreter instances

// A block of `*size` bytes of the outer heap, or of the default size when that fails (the
// default then stays); safe mode SAFE_MODE_NO_HEAP when even that fails.
static uint8_t *allocate_instance_block(size_t *size, size_t default_size) {
    uint8_t *block = (uint8_t *)port_malloc(*size, false);
    if (block == nullptr && *size != default_size) {
        _use_default_sizes = true;
        *size = default_size;
        block = (uint8_t *)port_malloc(*size, false);
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    return block;
}

// The current directory of a new instance: the root of the internal drive.
static void change_to_root(void) {
    fs_user_mount_t *vfs = filesystem_fernwick();
    if (vfs != nullptr) {
        KO_STATE_VM(vfs_cur) = filesystem_mount_entry();
        f_chdir(&vfs->fatfs, "/");
    }
}

static void start_ko(safe_mode_t safe_mode) {
    ko_stack_set_top(port_stack_get_top());
    size_t stack = port_stack_get_limit();
    ko_stack_set_limit(stack > 2 * STACK_MARGIN ? stack - STACK_MARGIN : stack / 2);
    filesystem_flush();

    _pystack_size = SUPERVISOR_DEFAULT_PYSTACK_SIZE;
    _heap_size = SUPERVISOR_DEFAULT_HEAP_START_SIZE;
    if (safe_mode == SAFE_MODE_NONE && !_use_default_sizes) {
        supervisor_instance_sizes(&_pystack_size, &_heap_size);
    }
    _pystack = allocate_instance_block(&_pystack_size, SUPERVISOR_DEFAULT_PYSTACK_SIZE);
    ko_pystack_init(_pystack, _pystack + _pystack_size);
    _heap = allocate_instance_block(&_heap_size, SUPERVISOR_DEFAULT_HEAP_START_SIZE);
    gc_init(_heap, _heap + _heap_size);
    readline_init0();

    ko_init();
    ko_obj_t path = KO_STATE_VM(sys_mutable)[0];
    ko_obj_list_append(path, KO_OBJ_NEW_QSTR(KO_QSTR__slash_));
    ko_obj_list_append(path, KO_OBJ_NEW_QSTR(KO_QSTR__slash_lib));
    change_to_root();
    _vm_is_running = true;
}

// A printer that only counts, and one that fills a block of known size.
struct text_sink_t {
    char *buf;
    size_t len;
    size_t cap;
};

static void sink_strn(void *env, const char *str, size_t len) {
    text_sink_t *sink = (text_sink_t *)env;
    if (sink->buf != nullptr) {
        size_t room = sink->cap - sink->len;
        memcpy(sink->buf + sink->len, str, len < room ? len : room);
    }
    sink->len += len;
}

// Prints `exc` with its traceback into `sink`; an exception raised while printing (a failing
// __str__) ends the text there.
static void print_exception_into(text_sink_t *sink, ko_obj_t exc) {
    ko_print_t print = {sink, sink_strn};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_print_exception(&print, exc);
        nlr_pop();
    }
}

// Keeps the text of the exception that ended the program in the outer heap.
static void store_traceback(ko_obj_t exception) {
    text_sink_t count = {nullptr, 0, 0};
    print_exception_into(&count, exception);
    char *text = (char *)port_malloc(count.len + 1, false);
    if (text == nullptr) {
        return;
    }
    text_sink_t fill = {text, 0, count.len};
    print_exception_into(&fill, exception);
    text[fill.len < count.len ? fill.len : count.len] = 0;
    prev_traceback_string = text;
}

// Unmounts what the program mounted (entries on the collected heap), newest first; the
// current mount becomes the last entry left (the internal drive).
static void unmount_program_mounts(void) {
    fs_user_mount_t *internal = filesystem_fernwick();
    for (;;) {
        ko_vfs_mount_t **link = &KO_STATE_VM(vfs_mount_table);
        while (*link != nullptr && !gc_ptr_on_heap(*link)) {
            link = &(*link)->next;
        }
        ko_vfs_mount_t *entry = *link;
        if (entry == nullptr) {
            break;
        }
        *link = entry->next;
        if (internal == nullptr || entry->obj != KO_OBJ_FROM_PTR(internal)) {
            nlr_buf_t nlr;
            if (nlr_push(&nlr) == 0) {
                ko_obj_t call[2];
                ko_load_method(entry->obj, KO_QSTR_umount, call);
                ko_call_method_n_kw(0, 0, call);
                nlr_pop();
            }
        }
    }
    ko_vfs_mount_t *last = KO_STATE_VM(vfs_mount_table);
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    KO_STATE_VM(vfs_cur) = last;
}

// `exception`: what ended the run, KO_OBJ_NULL after a normal end, or KO_OBJ_SENTINEL to
// leave the stored traceback as it is.
static void cleanup_after_vm(ko_obj_t exception) {
    if (exception != KO_OBJ_SENTINEL) {
        port_free(prev_traceback_string);
        prev_traceback_string = nullptr;
        if (exception != KO_OBJ_NULL && exception != KO_OBJ_FROM_PTR(KO_STATE_VM(ko_reload_exception))) {
            store_traceback(exception);
        }
    }
    filesystem_flush();
    _vm_is_running = false;
    unmount_program_mounts();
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
// Running files

// A regular file (not a directory) of that name in the current directory.
static bool file_present(const char *name) {
    return ko_vfs_import_stat(name) == KO_IMPORT_STAT_FILE;
}

// Runs the first present file of the list; false when none is.
static bool maybe_run_list(const char *const *filenames, size_t n_filenames) {
    _exec_result.return_code = 0;
    _exec_result.exception = KO_OBJ_NULL;
    _exec_result.exception_line = 0;
    const char *found = nullptr;
    for (size_t i = 0; i < n_filenames && found == nullptr; ++i) {
        if (file_present(filenames[i])) {
            found = filenames[i];
        }
    }
    _current_executing_filename = found;
    if (found == nullptr) {
        return false;
    }
    serial_write(line_clear);
    ko_printf(&ko_plat_print, "%s", found);
    message(KO_ERROR_TEXT(" output:\n"));
    supervisor_status_bar_update();
    pyexec_file(found, &_exec_result);
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

// ---------------------------------------------------------------------------
// The boot phase

static void print_board_identity(void) {
    pyexec_print_version_banner(&ko_plat_print);
    ko_printf(&ko_plat_print, "\nBoard ID:%s\nUID:", board_id);
    uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(uid);
    for (size_t i = 0; i < sizeof(uid); ++i) {
        ko_printf(&ko_plat_print, "%02X", uid[i]);
    }
    ko_printf(&ko_plat_print, "\n");
}

// Whether /boot_out.txt already holds exactly `text`.
static bool boot_out_matches(FATFS *fs, const vstr_t *text) {
    FIL f;
    if (f_open(fs, &f, "/boot_out.txt", FA_READ) != FR_OK) {
        return false;
    }
    size_t want = text->len + 1;
    char *old = (char *)m_malloc_maybe(want);
    uint32_t got = 0;
    bool same = old != nullptr && f_read(&f, old, (uint32_t)want, &got) == FR_OK && got == text->len &&
                memcmp(old, text->buf, got) == 0;
    f_close(&f);
    m_free(old);
    return same;
}

static void write_boot_out(FATFS *fs, const vstr_t *text) {
    FIL f;
    if (f_open(fs, &f, "/boot_out.txt", FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        return;
    }
    uint32_t written;
    f_write(&f, text->buf, (uint32_t)text->len, &written);
    f_close(&f);
    filesystem_flush();
}

static void run_boot_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    bool ok_to_run = filesystem_present() && safe_mode == SAFE_MODE_NONE && KO_STATE_VM(vfs_mount_table) != nullptr;
    start_ko(safe_mode);
    usb_set_defaults();
    if (ok_to_run) {
        supervisor_status_bar_suspend();
        vstr_t boot_text;
        vstr_init(&boot_text, BOOT_TEXT_SIZE);
        boot_output = &boot_text;
        fs_user_mount_t *vfs = filesystem_fernwick();
        filesystem_set_ignore_write_protection(vfs, true);
        print_board_identity();
        maybe_run_list(boot_py_filenames, KO_ARRAY_SIZE(boot_py_filenames));
        boot_output = nullptr;
        supervisor_status_bar_resume();
        // An unchanged file is left alone, to spare the flash.
        if (!boot_out_matches(&vfs->fatfs, &boot_text)) {
            ko_hal_delay_ms(BOOT_OUT_WRITE_DELAY_MS);
            write_boot_out(&vfs->fatfs, &boot_text);
        }
        filesystem_set_ignore_write_protection(vfs, false);
    }
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = KO_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// Program runs and the wait for a key

// Runs the configured next program, else the first of the main program names, else one
// with a doubled extension (with a warning after it).
static void run_chosen_program(uint8_t *next_code_options) {
    bool found = false;
    supervisor_next_code_info_t *info = next_code_configuration;
    if (info != nullptr) {
        info->options &= (uint8_t)~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
        *next_code_options = info->options;
        if (info->filename[0] != 0) {
            if (info->working_directory != nullptr) {
                nlr_buf_t nlr;
                if (nlr_push(&nlr) == 0) {
                    common_hal_os_chdir(info->working_directory);  // as os.chdir, so os.getcwd() agrees
                    nlr_pop();
                }
            }
            const char *one[] = {info->filename};
            found = maybe_run_list(one, 1);
            if (!found) {
                ko_printf(&ko_plat_print, "%s", info->filename);
                message(KO_ERROR_TEXT(" not found.\n"));
            }
        }
    }
    if (!found) {
        found = maybe_run_list(supervisor_allowed_main_filenames, KO_ARRAY_SIZE(supervisor_allowed_main_filenames));
        if (!found && maybe_run_list(double_extension_filenames, KO_ARRAY_SIZE(double_extension_filenames))) {
            message(KO_ERROR_TEXT("WARNING: Your code filename has two extensions\n"));
        }
    }
}

static void print_wait_prompt(safe_mode_t safe_mode) {
    serial_write(line_clear);
    if (autoreload_is_enabled()) {
        message(KO_ERROR_TEXT("Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\n"));
    } else {
        message(KO_ERROR_TEXT("Auto-reload is off.\n"));
    }
    if (safe_mode != SAFE_MODE_NONE) {
        message(KO_ERROR_TEXT("Running in safe mode! Not running saved code.\n"));
        print_safe_mode_message(safe_mode);
    }
    serial_write("\r\n");
    message(KO_ERROR_TEXT("Press any key to enter the REPL. Use CTRL-D to reload.\n"));
}

// Blinks the result colour and waits for a key (REPL, or Ctrl-D: run again) or a due
// reload. Returns skip_repl.
static bool wait_for_key_or_reload(safe_mode_t safe_mode, uint32_t color, uint32_t blink_count,
                                   uint8_t *stickiness) {
    bool led_active = false;
    bool printed_press_any_key = false;
    uint64_t pattern_start = supervisor_ticks_ms64();
    uint64_t blink_time = (uint64_t)blink_count * BLINK_PERIOD_MS;
    uint64_t total_time = blink_time + BLINK_PAUSE_MS;
    bool skip_repl = false;
    // A key ends the idle wait at once instead of at the next LED edge.
    serial_wake_on_input(true);
    for (;;) {
        background_callback_run_all();
        if (autoreload_ready()) {
            *stickiness |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            autoreload_reset();
            skip_repl = true;
            break;
        }
        if (serial_connected() && serial_bytes_available() > 0 && !autoreload_pending()) {
            char c = serial_read();
            if (c == 4) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                skip_repl = true;
            }
            break;
        }
        if (!printed_press_any_key && serial_connected() && !autoreload_pending()) {
            print_wait_prompt(safe_mode);
            printed_press_any_key = true;
        }
        printed_press_any_key = printed_press_any_key && serial_connected();

        uint64_t now = supervisor_ticks_ms64();
        uint64_t tick_diff = now - pattern_start;
        uint64_t time_to_next_change;
        if (tick_diff < blink_time) {
            uint64_t blink_diff = tick_diff % BLINK_PERIOD_MS;
            bool on = blink_diff < BLINK_ON_MS;
            if (on && !led_active) {
                status_led_init();
                new_status_color(color);
                led_active = true;
            } else if (!on && led_active) {
                new_status_color(0);
                status_led_deinit();
                led_active = false;
            }
            time_to_next_change = on ? BLINK_ON_MS - blink_diff : BLINK_PERIOD_MS - blink_diff;
        } else if (tick_diff > total_time) {
            pattern_start = now;
            continue;
        } else {
            if (led_active) {
                new_status_color(0);
                status_led_deinit();
                led_active = false;
            }
            time_to_next_change = pattern_start + total_time - now;
        }
        // Only the first host write of a burst wakes this thread: while a reload is pending,
        // look often enough to start it soon after the writes have been quiet long enough.
        if (autoreload_pending() && time_to_next_change > RELOAD_POLL_MS) {
            time_to_next_change = RELOAD_POLL_MS;
        }
        if (time_to_next_change > 0) {
            port_interrupt_after_ticks((uint32_t)time_to_next_change);
            port_idle_until_interrupt();
        }
    }
    serial_wake_on_input(false);
    if (led_active) {
        new_status_color(0);
        status_led_deinit();
    }
    return skip_repl;
}

static bool run_code_py(safe_mode_t safe_mode) {
    uint8_t next_code_stickiness_situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    uint8_t next_code_options = 0;
    bool skip_repl = false;
    bool skip_wait = false;
    bool reload_pending = false;
    if (safe_mode == SAFE_MODE_NONE) {
        // Flushed first, so that a host write arriving during the flush is still seen.
        filesystem_flush();
        reload_pending = autoreload_pending();
    }
    if (safe_mode == SAFE_MODE_NONE && !reload_pending) {
        start_ko(safe_mode);
        usb_setup_with_vm();
        run_chosen_program(&next_code_options);
        if ((_exec_result.return_code & EXEC_RESULT_RELOAD) &&
            supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
            message(KO_ERROR_TEXT("\nCode stopped by auto-reload. Reloading soon.\n"));
        } else {
            message(KO_ERROR_TEXT("\nCode done running.\n"));
        }
        _vm_is_running = false;
        cleanup_after_vm(_exec_result.exception);
        _exec_result.exception = KO_OBJ_NULL;

        int code = _exec_result.return_code;
        if (code & EXEC_RESULT_RELOAD) {
            next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            skip_repl = skip_wait = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
        } else if (code == 0) {
            next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
            skip_repl = skip_wait = (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS) != 0;
        } else {
            next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
            skip_repl = skip_wait = (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) != 0;
        }
        if (code & EXEC_RESULT_EXIT) {
            skip_wait = true;
            skip_repl = false;
        }
    }

    uint32_t color = COLOR_ALL_DONE;
    uint32_t blink_count = 1;
    if (_exec_result.return_code == EXEC_RESULT_EXCEPTION) {
        color = COLOR_EXCEPTION;
        blink_count = 2;
    } else if (safe_mode != SAFE_MODE_NONE) {
        color = COLOR_SAFE_MODE;
        blink_count = 3;
    }
    if (!skip_wait) {
        skip_repl = wait_for_key_or_reload(safe_mode, color, blink_count, &next_code_stickiness_situation);
    }

    // A configuration written during this run always survives; an older one only when it is
    // sticky for this kind of ending.
    supervisor_next_code_info_t *info = next_code_configuration;
    if (info != nullptr && (info->options & next_code_stickiness_situation) == 0) {
        port_free(info);
        next_code_configuration = nullptr;
    }
    return skip_repl;
}

// ---------------------------------------------------------------------------
// REPL runs

// One REPL run in a fresh interpreter instance, in the mode the console was left in. Returns
// the REPL's exit code (0 after a switch of mode).
static int run_repl(safe_mode_t safe_mode) {
    filesystem_flush();
    start_ko(safe_mode);
    usb_setup_with_vm();
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    if (safe_mode == SAFE_MODE_NONE) {
        maybe_run_list(repl_py_filenames, KO_ARRAY_SIZE(repl_py_filenames));
    }
    status_led_init();
    new_status_color(COLOR_REPL);
    status_led_deinit();
    int exit_code;
    if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
        supervisor_status_bar_suspend();
        exit_code = pyexec_raw_repl();
        supervisor_status_bar_resume();
    } else {
        _current_executing_filename = "REPL";
        supervisor_status_bar_update();
        exit_code = pyexec_friendly_repl();
        _current_executing_filename = nullptr;
        supervisor_status_bar_update();
    }
    cleanup_after_vm(KO_OBJ_SENTINEL);
    new_status_color(0);
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    return exit_code;
}

// ---------------------------------------------------------------------------
// Start-up and the main loop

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
    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_FERNWICK);
    }
    serial_write(line_clear);
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    // Python reads the drive, the host writes it, until storage.remount says otherwise.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);

    run_boot_py(get_safe_mode());

    // Workflow start: USB (so boot.py could still choose its functions), then the console.
    usb_init();
    serial_init();
    supervisor_status_bar_request_update(true);

    int exit_code = EXEC_RESULT_EXIT;
    bool skip_repl = true;
    bool simulate_reset = true;
    for (;;) {
        if (exit_code & (EXEC_RESULT_EXIT | EXEC_RESULT_RELOAD)) {
            if (!simulate_reset) {
                message(KO_ERROR_TEXT("soft reboot\n"));
            }
            simulate_reset = false;
            if (pyexec_mode_kind == PYEXEC_MODE_FRIENDLY_REPL) {
                skip_repl = run_code_py(get_safe_mode());
            } else {
                skip_repl = false;  // a soft reboot in the raw REPL never runs the program
            }
        } else if (exit_code != 0) {
            break;
        }
        if (!skip_repl) {
            exit_code = run_repl(get_safe_mode());
            supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
        }
    }
    ko_deinit();
    return 0;
}
