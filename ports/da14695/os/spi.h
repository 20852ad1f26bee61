// SPI controller transfers, started asynchronously and completed through a poll signal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/da14695/os/device.h"
#include "ports/da14695/os/kernel.h"

// Operation word: word size in bits << 5, SPI_MODE_CPOL, SPI_MODE_CPHA; controller mode and
// most significant bit first are the zero values.
#define SPI_MODE_CPOL (1u << 1)
#define SPI_MODE_CPHA (1u << 2)
#define SPI_WORD_SET(bits) ((uint32_t)(bits) << 5)

// The driver recognises an unchanged configuration by the record's address.
struct spi_config {
    uint32_t frequency;
    uint32_t operation;
    uint16_t slave;
    const void *cs;  // chip-select control, NULL for none
};

struct spi_buf {
    void *buf;  // NULL: send the default fill / discard what is received
    size_t len;
};

struct spi_buf_set {
    const struct spi_buf *buffers;
    size_t count;
};

// Starts a transfer and returns at once: 0 (the signal is raised with the transfer's result
// when it ends) or a negative error (the signal is not raised). -OS_ENOTSUP where the board
// binds no SPI controller.
int spi_transceive_signal(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                          const struct spi_buf_set *rx_bufs, struct k_poll_signal *sig);
