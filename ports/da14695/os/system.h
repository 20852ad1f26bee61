// System services: the device id, random numbers, reboot and the platform log.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "ports/da14695/os/device.h"
#include "ports/da14695/os/os_errno.h"

// Copies up to `length` bytes of the chip's unique id into `buffer`; returns the number of
// bytes copied (the id's length if shorter) or a negative error.
int hwinfo_get_device_id(uint8_t *buffer, size_t length);

// Retained memory: a few bytes that keep their contents across a warm reset (not across
// power-off). The device is "retained_mem"; offsets and sizes must lie inside it.
// Its size in bytes.
int retained_mem_size(const struct device *dev);
// 0, or -OS_EINVAL for a range outside the device.
int retained_mem_read(const struct device *dev, uint32_t offset, uint8_t *buffer, size_t size);
int retained_mem_write(const struct device *dev, uint32_t offset, const uint8_t *buffer, size_t size);

// Fills `dst` with `len` cryptographically secure random bytes: 0, or a negative error.
int sys_csrand_get(void *dst, size_t len);

enum : int {
    SYS_REBOOT_WARM = 0,
    SYS_REBOOT_COLD = 1,
};
// Resets the chip; the firmware starts again from the top. The port's saved word survives
// a warm reset.
[[noreturn]] void sys_reboot(int type);

// Writes formatted text to the platform log (not the Python console).
void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vprintk(const char *fmt, va_list ap);

// Log lines at a level: the text is prefixed with the level and ends with a newline.
void os_log(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
#define LOG_LEVEL_ERR 1
#define LOG_LEVEL_WRN 2
#define LOG_LEVEL_INF 3
#define LOG_LEVEL_DBG 4
#define LOG_ERR(...) os_log(LOG_LEVEL_ERR, __VA_ARGS__)
#define LOG_WRN(...) os_log(LOG_LEVEL_WRN, __VA_ARGS__)
#define LOG_INF(...) os_log(LOG_LEVEL_INF, __VA_ARGS__)
#define LOG_DBG(...) os_log(LOG_LEVEL_DBG, __VA_ARGS__)
