// The serial object over a platform UART (see ports/da14695/common-hal/busio/UART.h).
#include "ports/da14695/common-hal/busio/UART.h"

#include <cmath>

#include "ports/da14695/os/system.h"
#include "ports/da14695/os/uart.h"
#include "py/runtime.h"
#include "shared-bindings/busio/UART.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"

#define TICKS_PER_SEC CONFIG_SYS_CLOCK_TICKS_PER_SEC
// Longest single wait of a blocked read between two looks at the pending exception (20 ms).
#define READ_WAIT_SLICE_TICKS (TICKS_PER_SEC / 50)

// The device's receive interrupt: every byte delivered goes to the queue, except the armed
// interrupt character.
static void serial_cb(const struct device *dev, void *user_data) {
    busio_uart_obj_t *self = (busio_uart_obj_t *)user_data;
    if (!uart_irq_update(dev) || !uart_irq_rx_ready(dev)) {
        return;
    }
    bool arrived = false;
    uint8_t c;
    while (uart_fifo_read(dev, &c, 1) == 1) {
        if ((int)c == ko_interrupt_char) {
            // Typed-ahead input is dropped with the interrupt; reception resumes, or a full
            // queue would keep the console deaf with nothing left to read.
            k_msgq_purge(&self->msgq);
            self->rx_paused = false;
            ko_sched_keyboard_interrupt();
            // A program idling in a long time.sleep() must see the interrupt now, not when
            // its delay ends.
            port_wake_main_task();
            arrived = true;
            continue;
        }
        if (self->rx_paused) {
            continue;
        }
        if (k_msgq_put(&self->msgq, &c, K_NO_WAIT) != 0) {
            self->rx_paused = true;
        } else {
            arrived = true;
        }
    }
    if (arrived) {
        serial_input_arrived();
    }
}

void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *device,
                                                 uint16_t buffer_size, uint8_t *buffer) {
    self->base.type = &busio_uart_type;
    self->uart_device = device;
    int err = uart_irq_callback_user_data_set(device, serial_cb, self);
    if (err != 0) {
        LOG_ERR("Failed to set UART IRQ callback: %d", err);
    }
    k_msgq_init(&self->msgq, (char *)buffer, 1, buffer_size);
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    self->rx_paused = false;
    uart_irq_rx_enable(device);
}

// Takes one byte, waiting at most the object's time-out. A wait that could be long is cut
// into slices and ends early once an exception is pending for the interpreter (Ctrl-C on the
// console, an auto-reload), so a program blocked on a port that nobody writes to can still
// be stopped: a key cannot wake this queue when it arrives on another port.
static bool take_byte(busio_uart_obj_t *self, uint8_t *c) {
    if (self->timeout.ticks == 0) {
        return k_msgq_get(&self->msgq, c, K_NO_WAIT) == 0;
    }
    bool forever = K_TIMEOUT_EQ(self->timeout, K_FOREVER);
    k_ticks_t deadline = forever ? 0 : k_uptime_ticks() + self->timeout.ticks;
    for (;;) {
        k_timeout_t slice = K_TICKS(READ_WAIT_SLICE_TICKS);
        if (!forever) {
            k_ticks_t left = deadline - k_uptime_ticks();
            if (left <= 0) {
                return k_msgq_get(&self->msgq, c, K_NO_WAIT) == 0;
            }
            slice = K_TICKS(left < READ_WAIT_SLICE_TICKS ? left : READ_WAIT_SLICE_TICKS);
        }
        if (k_msgq_get(&self->msgq, c, slice) == 0) {
            return true;
        }
        if (ko_hal_is_interrupted()) {
            return false;
        }
    }
}

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len, int *errcode) {
    (void)errcode;
    size_t count = 0;
    while (count < len && take_byte(self, &data[count])) {
        ++count;
    }
    if (count > 0) {
        self->rx_paused = false;
    }
    return count;
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len, int *errcode) {
    (void)errcode;
    for (size_t i = 0; i < len; ++i) {
        uart_poll_out(self->uart_device, data[i]);
    }
    return len;
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    return k_msgq_num_used_get(&self->msgq);
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    k_msgq_purge(&self->msgq);
    self->rx_paused = false;
}

bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *self) {
    (void)self;
    return true;
}

bool common_hal_busio_uart_connected(busio_uart_obj_t *self) {
    return device_is_ready(self->uart_device);
}

// Seconds to ticks: microseconds as a 64-bit unsigned count, then ticks of 100 us rounded up.
// A count beyond 64 bits (an infinite time-out among them) is held at the largest one, some
// 580 000 years, rather than converted out of range.
static k_timeout_t timeout_from_seconds(ko_float_t seconds) {
    if (seconds < 0 || std::isnan(seconds)) {
        return K_FOREVER;
    }
    double us_float = (double)seconds * 1000000.0;
    uint64_t us = us_float >= 18446744073709551615.0 ? UINT64_MAX : (uint64_t)us_float;
    uint64_t us_per_tick = 1000000 / TICKS_PER_SEC;
    return k_timeout_t{(k_ticks_t)(us / us_per_tick + (us % us_per_tick != 0 ? 1 : 0))};
}

static ko_float_t seconds_from_timeout(k_timeout_t timeout) {
    if (timeout.ticks < 0) {
        return -1;
    }
    return (ko_float_t)((double)timeout.ticks / TICKS_PER_SEC);
}

ko_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self) {
    return seconds_from_timeout(self->timeout);
}

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, ko_float_t timeout) {
    self->timeout = timeout_from_seconds(timeout);
}

ko_float_t common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self) {
    return seconds_from_timeout(self->write_timeout);
}

void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, ko_float_t timeout) {
    self->write_timeout = timeout_from_seconds(timeout);
}
