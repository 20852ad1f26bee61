// Devices: every driver instance (GPIO port, UART, flash controller, bus) is a constant
// record found by name. The names are the board's device-tree node names, for example
// "gpio@50020a00" (GPIO port 0), "gpio@50020a04" (port 1), "uart@50020000" (the board's
// serial port), "cdc_acm_uart0" and "cdc_acm_uart1" (the UARTs of the USB serial functions).
#pragma once

#include <cstdint>

enum device_class_t : uint8_t {
    DEVICE_CLASS_GPIO,
    DEVICE_CLASS_UART,
    DEVICE_CLASS_FLASH,
    DEVICE_CLASS_SPI,
    DEVICE_CLASS_I2C,
    DEVICE_CLASS_USB,
};

struct device {
    const char *name;
    device_class_t device_class;
    void *data;  // the driver's state; a GPIO port's starts with gpio_driver_data
};

// The device of that name, or NULL if the board has none.
const struct device *device_get_binding(const char *name);
// True if the driver started and the device can be used (false for NULL).
bool device_is_ready(const struct device *dev);
