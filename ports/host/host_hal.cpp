// The port layer of the bare interpreter programs (korrin, kor-cross and the unit tests):
// console bytes on the process's standard streams, time from the host clock.
//
// Standard output is buffered (line by line when it is a terminal) and flushed at exit,
// before reading standard input and before anything is written to standard error, so the
// two streams interleave as written. While korrin's interactive console runs
// (ports/host/host_console.h) the console is the board's: input comes from its queue, output
// is cooked and written at once.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "ports/host/host_console.h"
#include "ports/host/host_stdio.h"
#include "py/hal.h"
#include "py/runtime.h"
#include "py/stream.h"

static char out_buf[4096];
static size_t out_len;
static int out_is_tty = -1;  // unknown until the first write

static void write_all(int fd, const char *str, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, str, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        str += n;
        len -= (size_t)n;
    }
}

void host_stdout_flush(void) {
    if (out_len > 0) {
        write_all(STDOUT_FILENO, out_buf, out_len);
        out_len = 0;
    }
}

static void flush_at_exit(void) {
    host_stdout_flush();
}

void ko_hal_stdout_tx_strn(const char *str, size_t len) {
    if (out_is_tty < 0) {
        out_is_tty = isatty(STDOUT_FILENO) ? 1 : 0;
        atexit(flush_at_exit);
    }
    if (len >= sizeof(out_buf) || host_console_active()) {
        // The interactive console is a board's: what is written is sent at once.
        host_stdout_flush();
        write_all(STDOUT_FILENO, str, len);
        return;
    }
    if (out_len + len > sizeof(out_buf)) {
        host_stdout_flush();
    }
    memcpy(out_buf + out_len, str, len);
    out_len += len;
    if (out_is_tty && memchr(str, '\n', len) != nullptr) {
        host_stdout_flush();
    }
}

void ko_hal_stdout_flush(void) {
    host_stdout_flush();
}

void ko_hal_stdout_tx_str(const char *str) {
    ko_hal_stdout_tx_strn(str, strlen(str));
}

// Writes str through `write`, each line feed not directly preceded by a carriage return as
// carriage return and line feed.
static void write_cooked(void (*write)(const char *, size_t), const char *str, size_t len) {
    size_t start = 0;
    for (size_t i = 0; i < len; ++i) {
        if (str[i] == '\n' && (i == 0 || str[i - 1] != '\r')) {
            write(str + start, i - start);
            write("\r\n", 2);
            start = i + 1;
        }
    }
    write(str + start, len - start);
}

// A terminal in its normal mode does its own newline handling; the interactive console's
// raw terminal does none.
void ko_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    if (host_console_active()) {
        write_cooked(ko_hal_stdout_tx_strn, str, len);
    } else {
        ko_hal_stdout_tx_strn(str, len);
    }
}

static void stderr_raw(const char *str, size_t len) {
    write_all(STDERR_FILENO, str, len);
}

void host_stderr_write(const char *str, size_t len) {
    host_stdout_flush();
    if (host_console_active()) {
        write_cooked(stderr_raw, str, len);
    } else {
        stderr_raw(str, len);
    }
}

void ko_hal_stderr_tx_strn(const char *str, size_t len) {
    host_stderr_write(str, len);
}

static bool stdin_ended;

bool ko_hal_stdin_at_eof(void) {
    return stdin_ended;
}

bool ko_hal_console_is_raw(void) {
    return host_console_active();
}

uintptr_t ko_hal_stdio_poll(uintptr_t poll_flags) {
    uintptr_t ready = poll_flags & KO_STREAM_POLL_WR;
    if ((poll_flags & KO_STREAM_POLL_RD) && host_console_active()) {
        if (host_console_rx_ready()) {
            ready |= KO_STREAM_POLL_RD;
        }
    } else if (poll_flags & KO_STREAM_POLL_RD) {
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        if (stdin_ended || (poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP)) != 0)) {
            ready |= KO_STREAM_POLL_RD;
        }
    }
    return ready;
}

int ko_hal_stdin_rx_chr(void) {
    if (host_console_active()) {
        int c = host_console_rx_chr();
        if (c >= 0) {
            return c;
        }
        stdin_ended = true;
        return 4;
    }
    host_stdout_flush();
    for (;;) {
        unsigned char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            return c;
        }
        if (n < 0 && errno == EINTR) {
            // A Ctrl-C arrives as a pending KeyboardInterrupt.
            ko_handle_pending(true);
            continue;
        }
        stdin_ended = true;
        return 4;  // end of input reads as Ctrl-D
    }
}

uint64_t ko_hal_ticks_us(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

uint64_t ko_hal_ticks_ms(void) {
    return ko_hal_ticks_us() / 1000u;
}

void ko_hal_delay_ms(uint32_t ms) {
    host_stdout_flush();  // what was printed before a pause is seen during it
    struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        if (ko_hal_is_interrupted()) {
            return;  // the caller raises the pending exception
        }
    }
}
