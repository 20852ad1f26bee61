// UART: interrupt-driven receive (a callback in the UART's interrupt context reads the
// receive FIFO) and polled transmit. The USB serial functions present themselves as UARTs.
#pragma once

#include <cstdint>

#include "ports/da14695/os/device.h"
#include "ports/da14695/os/os_errno.h"

// Called in the UART's interrupt context while it has something to report.
typedef void (*uart_irq_callback_user_data_t)(const struct device *dev, void *user_data);

// Registers the callback: 0, -OS_ENOSYS if the driver has no interrupt-driven mode.
int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data);
void uart_irq_rx_enable(const struct device *dev);
void uart_irq_rx_disable(const struct device *dev);
// Latches the interrupt state for the tests below: 1 (something to handle) or 0. Call it first
// in the callback.
int uart_irq_update(const struct device *dev);
// 1 if the receive FIFO holds at least one byte.
int uart_irq_rx_ready(const struct device *dev);
// Moves up to `size` received bytes into `rx_data`; returns the count (0 when empty).
int uart_fifo_read(const struct device *dev, uint8_t *rx_data, int size);
// Sends one byte, waiting until the driver takes it.
void uart_poll_out(const struct device *dev, unsigned char out_char);
// Takes one received byte without waiting: 0, or -1 if there is none.
int uart_poll_in(const struct device *dev, unsigned char *p_char);
