// The console (see supervisor/serial.h): the output fan-out, the boot-phase capture, input
// from the USB console, and the core's console functions.
#include "supervisor/serial.h"

#include <cstring>

#include "ports/da14695/common-hal/busio/UART.h"
#include "py/hal.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/status_led.h"
#include "supervisor/usb.h"

busio_uart_obj_t *usb_console;
vstr_t *boot_output;

static bool _serial_console_early_inited;
static volatile bool _serial_console_write_disabled;
static volatile bool _serial_display_write_disabled;
static volatile bool waiting_for_input;
static volatile bool wake_on_input;

static const char truncated_note[] = "[truncated due to length]";
#define BOOT_OUTPUT_MAX 512
#define BOOT_OUTPUT_KEEP (BOOT_OUTPUT_MAX - (sizeof(truncated_note) - 1) - 1)

// Board hooks: this board has no serial channel of its own.
__attribute__((weak)) void board_serial_early_init(void) {}
__attribute__((weak)) void board_serial_init(void) {}
__attribute__((weak)) bool board_serial_connected(void) {
    return false;
}
__attribute__((weak)) uint32_t board_serial_bytes_available(void) {
    return 0;
}
__attribute__((weak)) char board_serial_read(void) {
    return (char)255;
}
__attribute__((weak)) void board_serial_write_substring(const char *text, uint32_t len) {
    (void)text;
    (void)len;
}

void serial_early_init(void) {
    if (_serial_console_early_inited) {
        return;
    }
    board_serial_early_init();
    port_serial_early_init();
    _serial_console_early_inited = true;
}

void serial_init(void) {
    board_serial_init();
    port_serial_init();
}

// ---------------------------------------------------------------------------
// Output

uint32_t serial_write_substring(const char *text, uint32_t len) {
    if (len == 0) {
        return 0;
    }
    // The on-screen terminal takes its share here once the board has a display.
    if (!_serial_console_write_disabled && usb_cdc_console_enabled()) {
        board_serial_write_substring(text, len);
        if (usb_console != nullptr) {
            int errcode;
            common_hal_busio_uart_write(usb_console, (const uint8_t *)text, len, &errcode);
        }
    }
    return len;
}

void serial_write(const char *text) {
    serial_write_substring(text, (uint32_t)strlen(text));
}

void serial_write_compressed(ko_rom_error_text_t msg) {
    ko_printf(&ko_sys_stdout_print, "%S", msg);
}

bool serial_console_write_disable(bool disabled) {
    bool previous = _serial_console_write_disabled;
    _serial_console_write_disabled = disabled;
    return previous;
}

bool serial_display_write_disable(bool disabled) {
    bool previous = _serial_display_write_disabled;
    _serial_display_write_disabled = disabled;
    return previous;
}

static void capture(const char *str, size_t len) {
    vstr_t *out = boot_output;
    if (out == nullptr) {
        return;
    }
    if (out->len + len <= BOOT_OUTPUT_KEEP) {
        vstr_add_strn(out, str, len);
        return;
    }
    size_t room = out->len < BOOT_OUTPUT_KEEP ? BOOT_OUTPUT_KEEP - out->len : 0;
    vstr_add_strn(out, str, room);
    vstr_add_strn(out, truncated_note, sizeof(truncated_note) - 1);
    vstr_add_byte(out, '\n');
    boot_output = nullptr;
}

void ko_hal_stdout_tx_strn(const char *str, size_t len) {
    toggle_tx_led();
    capture(str, len);
    serial_write_substring(str, (uint32_t)len);
}

void ko_hal_stdout_tx_str(const char *str) {
    ko_hal_stdout_tx_strn(str, strlen(str));
}

// The last byte written cooked, so a "\r" at the end of one write and a "\n" at the start of
// the next make one line end.
static char last_cooked = 0;

void ko_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    size_t start = 0;
    for (size_t i = 0; i < len; ++i) {
        if (str[i] == '\n' && (i > 0 ? str[i - 1] : last_cooked) != '\r') {
            if (i > start) {
                ko_hal_stdout_tx_strn(str + start, i - start);
            }
            ko_hal_stdout_tx_strn("\r\n", 2);
            start = i + 1;
        }
    }
    if (len > start) {
        ko_hal_stdout_tx_strn(str + start, len - start);
    }
    if (len > 0) {
        last_cooked = str[len - 1];
    }
}

void ko_hal_stdout_flush(void) {
    // Console output is handed to the serial channel as it is written.
}

void ko_hal_stderr_tx_strn(const char *str, size_t len) {
    ko_hal_stdout_tx_strn_cooked(str, len);
}

// ---------------------------------------------------------------------------
// Input

bool serial_connected(void) {
    return board_serial_connected() || (usb_console != nullptr && common_hal_busio_uart_connected(usb_console));
}

uint32_t serial_bytes_available(void) {
    uint32_t n = board_serial_bytes_available();
    if (usb_console != nullptr) {
        n += common_hal_busio_uart_rx_characters_available(usb_console);
    }
    return n;
}

char serial_read(void) {
    if (board_serial_bytes_available() > 0) {
        return board_serial_read();
    }
    if (usb_console != nullptr && common_hal_busio_uart_rx_characters_available(usb_console) > 0) {
        uint8_t c;
        int errcode;
        if (common_hal_busio_uart_read(usb_console, &c, 1, &errcode) == 1) {
            return (char)c;
        }
    }
    return (char)255;
}

void serial_input_arrived(void) {
    if (waiting_for_input || wake_on_input) {
        port_wake_main_task();
    }
}

void serial_wake_on_input(bool wake) {
    wake_on_input = wake;
}

// Waits for a byte while running background work and delivering pending exceptions. The
// main thread sleeps meanwhile; the receive path wakes it (serial_input_arrived), so a key or
// a Ctrl-C is seen at once without spinning.
int ko_hal_stdin_rx_chr(void) {
    for (;;) {
        background_callback_run_all();
        ko_handle_pending(true);
        if (serial_bytes_available() > 0) {
            break;
        }
        waiting_for_input = true;
        if (serial_bytes_available() == 0 && !ko_hal_is_interrupted()) {
            port_interrupt_after_ticks(1024);  // a second at most, in case a wake-up is lost
            port_idle_until_interrupt();
        }
        waiting_for_input = false;
    }
    toggle_rx_led();
    return (unsigned char)serial_read();
}

bool ko_hal_stdin_at_eof(void) {
    return false;
}

// Keys arrive one by one and nothing echoes them but the line editor.
bool ko_hal_console_is_raw(void) {
    return true;
}

uintptr_t ko_hal_stdio_poll(uintptr_t poll_flags) {
    uintptr_t ready = 0;
    if ((poll_flags & KO_STREAM_POLL_RD) && serial_bytes_available() > 0) {
        ready |= KO_STREAM_POLL_RD;
    }
    return ready;
}
