// The serial object over a platform UART (see ports/da14695/common-hal/busio/UART.h).
#include "ports/da14695/common-hal/busio/UART.h"

#include <cmath>

#include "ports/da14695/os/system.h"
#include "ports/da14695/os/uart.h"
#include "py/runtime.h"
#include "shared-bindings/busio/UART.h"
#include "supervisor/serial.h"

#define TICKS_PER_SEC CONFIG_SYS_CLOCK_TICKS_PER_SEC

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

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len, int *errcode) {
    (void)errcode;
    size_t count = 0;
    while (count < len && k_msgq_get(&self->msgq, &data[count], self->timeout) == 0) {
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
static k_timeout_t timeout_from_seconds(ko_float_t seconds) {
    if (seconds < 0 || std::isnan(seconds)) {
        return K_FOREVER;
    }
    uint64_t us = (uint64_t)((double)seconds * 1000000.0);
    uint64_t us_per_tick = 1000000 / TICKS_PER_SEC;
    return k_timeout_t{(k_ticks_t)((us + us_per_tick - 1) / us_per_tick)};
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
