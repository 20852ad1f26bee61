// The serial object on a platform UART device: the board's UART and the USB serial
// functions (usb_cdc.Serial is the same record).
//
// Received bytes go from the device's receive callback (an interrupt context) into a
// message queue of 1-byte messages over the caller's buffer. The interrupt character, when
// armed, empties the queue and schedules a KeyboardInterrupt instead of being queued. A byte
// that finds the queue full pauses reception: it and every later byte are dropped until a
// read takes something out (or the queue is emptied).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/da14695/os/kernel.h"
#include "py/obj.h"

struct busio_uart_obj_t {
    ko_obj_base_t base;
    const struct device *uart_device;
    struct k_msgq msgq;
    k_timeout_t timeout;        // of a read, per byte; K_FOREVER: wait forever
    k_timeout_t write_timeout;  // stored and reported only
    volatile bool rx_paused;
};

// Sets up `self` on `device` with `buffer` (buffer_size bytes) as its receive queue: type
// busio.UART, both time-outs forever, reception enabled. A device without interrupt-driven
// receive is logged ("Failed to set UART IRQ callback: %d") and then receives nothing.
void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *device,
                                                 uint16_t buffer_size, uint8_t *buffer);
// Takes up to `len` queued bytes, waiting for each at most the time-out; returns the count
// (0 when nothing came in time). Never raises.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len, int *errcode);
// Sends every byte with the device's blocking output; returns `len`.
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len, int *errcode);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
// Empties the receive queue (and resumes reception).
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *self);
// True while the device is ready.
bool common_hal_busio_uart_connected(busio_uart_obj_t *self);
// Time-outs in seconds; a negative value (or -1 for None) means forever, returned as -1.
ko_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, ko_float_t timeout);
ko_float_t common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, ko_float_t timeout);
