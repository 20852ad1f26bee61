// SPI and I2C on the simulated board: no controller is bound (the board's buses come from
// its device tree, and the simulation wires none), so every transfer answers -OS_ENOTSUP.
#include "ports/da14695/os/i2c.h"
#include "ports/da14695/os/spi.h"

int spi_transceive_signal(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                          const struct spi_buf_set *rx_bufs, struct k_poll_signal *sig) {
    (void)dev;
    (void)config;
    (void)tx_bufs;
    (void)rx_bufs;
    (void)sig;
    return -OS_ENOTSUP;
}

int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    (void)dev;
    (void)msgs;
    (void)num_msgs;
    (void)addr;
    return -OS_ENOTSUP;
}
