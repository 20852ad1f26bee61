// The devices of the simulated board, found by name.
#include <cstring>

#include "ports/da14695/os/device.h"
#include "ports/da14695/os/gpio.h"
#include "ports/da14695/os/host/host_uart.h"

// Resolves device names against one fixed table and treats a device as ready when its address is
// in that table. Nothing is added at run time, so neither function needs a lock.
extern const struct device host_flash_device;
extern const struct device host_retained_mem;

static const struct device *const devices[] = {
    &gpio_port0_device, &gpio_port1_device, &host_board_uart, &host_cdc_acm_uart0,
    &host_cdc_acm_uart1, &host_flash_device, &host_retained_mem,
};

const struct device *device_get_binding(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const struct device *d : devices) {
        // Names must match exactly, including case and any "@address" part.
        if (strcmp(d->name, name) == 0) {
            return d;
        }
    }
    return nullptr;
}

bool device_is_ready(const struct device *dev) {
    if (dev == nullptr) {
        return false;
    }
    for (const struct device *d : devices) {
        if (d == dev) {
            return true;
        }
    }
    return false;
}
