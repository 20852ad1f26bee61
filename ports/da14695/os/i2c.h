// I2C controller transfers of a sequence of messages to one device address.
#pragma once

#include <cstdint>

#include "ports/da14695/os/device.h"
#include "ports/da14695/os/os_errno.h"

#define I2C_MSG_WRITE (0u << 0)
#define I2C_MSG_READ (1u << 0)
#define I2C_MSG_STOP (1u << 1)
#define I2C_MSG_RESTART (1u << 2)

struct i2c_msg {
    uint8_t *buf;
    uint32_t len;
    uint8_t flags;
};

// Runs the messages in order: 0, or a negative error (-OS_EIO for no acknowledgement,
// -OS_EBUSY, -OS_ENOTSUP where the board binds no I2C controller).
int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);
