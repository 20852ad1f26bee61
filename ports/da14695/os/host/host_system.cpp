// System services of the simulation: the device id, random numbers from the host's
// generator, the retained word, reboot, and the platform log in DIR/log.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/da14695/os/host/host_board.h"
#include "ports/da14695/os/system.h"

// Copies whichever is smaller, the uid or the buffer, and returns that count. A longer buffer
// keeps its old bytes past the returned count, so callers must use the result, not length.
int hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    size_t n = host_board.uid_len < length ? host_board.uid_len : length;
    memcpy(buffer, host_board.uid, n);
    return (int)n;
}

// Loops because getrandom may deliver fewer bytes than asked for. On failure the front of dst may
// already be filled.
int sys_csrand_get(void *dst, size_t len) {
    uint8_t *p = (uint8_t *)dst;
    while (len > 0) {
        ssize_t n = getrandom(p, len, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as a failure too, otherwise the loop would spin without progress.
        if (n <= 0) {
            return -OS_EIO;
        }
        p += n;
        len -= (size_t)n;
    }
    return 0;
}

void sys_reboot(int type) {
    (void)type;  // the host's reset always keeps the retained word
    host_board_reset();
}

// ---------------------------------------------------------------------------
// Retained memory: one word, handed to the next image across a reset.

#define RETAINED_SIZE 4
static uint8_t retained[RETAINED_SIZE];
// Set at the first read or write, so the handed-over word is decoded once and the hook is added
// once.
static bool retained_loaded;
extern const struct device host_retained_mem;
const struct device host_retained_mem = {"retained_mem", DEVICE_CLASS_FLASH, retained};

static void handover_retained(void) {
    char hex[2 * RETAINED_SIZE + 1];
    for (int i = 0; i < RETAINED_SIZE; ++i) {
        // Size 3 is two digits plus the terminator, which the next round overwrites: bytes 12 ab
        // 00 01 become "12ab0001".
        snprintf(hex + 2 * i, 3, "%02x", retained[i]);
    }
    host_handover_put("retained", hex);
}

static void load_retained(void) {
    if (retained_loaded) {
        return;
    }
    retained_loaded = true;
    const char *hex = host_handover_get("retained");
    // With no word handed over, or one of the wrong length, the bytes stay at their static zeros.
    if (hex != nullptr && strlen(hex) == 2 * RETAINED_SIZE) {
        for (int i = 0; i < RETAINED_SIZE; ++i) {
            char two[3] = {hex[2 * i], hex[2 * i + 1], 0};
            retained[i] = (uint8_t)strtoul(two, nullptr, 16);
        }
    }
    host_handover_add_hook(handover_retained);
}

int retained_mem_size(const struct device *dev) {
    return dev == &host_retained_mem ? RETAINED_SIZE : -OS_ENODEV;
}

int retained_mem_read(const struct device *dev, uint32_t offset, uint8_t *buffer, size_t size) {
    if (dev != &host_retained_mem) {
        return -OS_ENODEV;
    }
    // Comparing against the remainder avoids overflow in offset + size. Offset 2 with size 3 fails
    // because 3 > 2; offset 4 with size 0 passes.
    if (offset > RETAINED_SIZE || size > RETAINED_SIZE - offset) {
        return -OS_EINVAL;
    }
    load_retained();
    memcpy(buffer, retained + offset, size);
    return 0;
}

int retained_mem_write(const struct device *dev, uint32_t offset, const uint8_t *buffer, size_t size) {
    if (dev != &host_retained_mem) {
        return -OS_ENODEV;
    }
    if (offset > RETAINED_SIZE || size > RETAINED_SIZE - offset) {
        return -OS_EINVAL;
    }
    // Must come before the copy: a later first load would overwrite the new bytes, and a partial
    // write has to keep the other handed-over ones.
    load_retained();
    memcpy(retained + offset, buffer, size);
    return 0;
}

// ---------------------------------------------------------------------------
// The platform log: appended to DIR/log, one write per call so that lines from several
// threads do not interleave within a line.

static int log_fd = -1;

static void log_write(const char *text, size_t len) {
    // Opened on first use; after a failed open the text is dropped and the next call tries again.
    if (log_fd < 0) {
        char path[512];
        log_fd = open(host_state_path("log", path, sizeof(path)), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log_fd < 0) {
            return;
        }
    }
    if (write(log_fd, text, len) < 0) {
        // The log is best effort.
    }
}

void vprintk(const char *fmt, va_list ap) {
    char buf[512];
    int n = vsnprintf(buf, sizeof(buf), fmt, ap);
    if (n <= 0) {
        return;
    }
    // vsnprintf returns the untruncated length, so a 600-character message is written as the 511
    // that fit.
    log_write(buf, (size_t)n < sizeof(buf) ? (size_t)n : sizeof(buf) - 1);
}

void printk(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintk(fmt, ap);
    va_end(ap);
}

void os_log(int level, const char *fmt, ...) {
    static const char *const names[] = {"", "err", "wrn", "inf", "dbg"};
    char buf[512];
    int n = snprintf(buf, sizeof(buf), "<%s> ", level >= 1 && level <= 4 ? names[level] : "log");
    va_list ap;
    va_start(ap, fmt);
    // The extra byte held back is for the newline. After "<err> " (6 bytes) the limit is 505, so
    // at most 504 characters of message.
    int m = vsnprintf(buf + n, sizeof(buf) - (size_t)n - 1, fmt, ap);
    va_end(ap);
    size_t len = (size_t)n + (m > 0 ? (size_t)m : 0);
    // A truncated message is cut to 510 bytes, which puts the newline at index 510, inside the
    // buffer.
    if (len > sizeof(buf) - 2) {
        len = sizeof(buf) - 2;
    }
    buf[len++] = '\n';
    log_write(buf, len);
}
