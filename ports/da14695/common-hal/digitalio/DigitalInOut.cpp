// Digital I/O over the GPIO driver: every configuration clears the pin's active-low bit
// first, so logical and physical levels are the same and set-bits drives the line high.
//
// Reading: an input reads its line from the port's raw input; a push-pull output reports
// the value last written (what it drives); an open-drain output reads its line too, because
// a released open-drain line is high only when nothing else on it pulls it low, which is
// what wired-AND users (bit-banged buses, shared interrupt lines) need to see.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "ports/da14695/os/gpio.h"
#include "ports/da14695/os/system.h"
#include "shared-bindings/microcontroller/Pin.h"

static int configure(const mcu_pin_obj_t *pin, gpio_flags_t flags) {
    if (pin->port->data != nullptr) {
        ((struct gpio_driver_data *)pin->port->data)->invert &= ~GPIO_BIT(pin->number);
    }
    return gpio_pin_configure(pin->port, pin->number, flags);
}

// The pin's line level; a driver error reads as low.
static bool read_line(const mcu_pin_obj_t *pin) {
    gpio_port_value_t levels = 0;
    if (gpio_port_get_raw(pin->port, &levels) != 0) {
        return false;
    }
    return (levels & GPIO_BIT(pin->number)) != 0;
}

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    claim_pin(pin);
    self->pin = pin;
    if (!device_is_ready(pin->port)) {
        printk("Port device not ready\n");
        return DIGITALINOUT_PIN_BUSY;
    }
    if (configure(pin, GPIO_INPUT) != 0) {
        return DIGITALINOUT_PIN_BUSY;
    }
    self->direction = DIRECTION_INPUT;
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) {
    return self->pin == nullptr;
}

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    if (self->pin == nullptr) {
        return;
    }
    common_hal_reset_pin(self->pin);
    self->pin = nullptr;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    // The output register is loaded before the pin becomes an output, so that it starts at
    // `value` instead of briefly driving whatever level it last had (a pulse on a chip
    // select or reset line).
    const mcu_pin_obj_t *pin = self->pin;
    if (value) {
        gpio_port_set_bits_raw(pin->port, GPIO_BIT(pin->number));
    } else {
        gpio_port_clear_bits_raw(pin->port, GPIO_BIT(pin->number));
    }
    self->direction = DIRECTION_OUTPUT;
    common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode);
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    self->direction = DIRECTION_INPUT;
    common_hal_digitalio_digitalinout_set_pull(self, pull);
    return DIGITALINOUT_OK;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    return self->direction;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    const mcu_pin_obj_t *pin = self->pin;
    int err = value ? gpio_port_set_bits(pin->port, GPIO_BIT(pin->number))
                    : gpio_port_clear_bits(pin->port, GPIO_BIT(pin->number));
    if (err != 0) {
        printk("Failed to set value %d\n", err);
    }
    self->value = value;
}

bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    if (self->direction == DIRECTION_OUTPUT && self->drive_mode == DRIVE_MODE_PUSH_PULL) {
        return self->value;
    }
    return read_line(self->pin);
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    gpio_flags_t flags = drive_mode == DRIVE_MODE_OPEN_DRAIN ? (GPIO_OUTPUT | GPIO_OPEN_DRAIN) : GPIO_OUTPUT;
    int err = configure(self->pin, flags);
    if (err != 0) {
        printk("Failed to set drive mode %d\n", err);
        return DIGITALINOUT_PIN_BUSY;
    }
    self->drive_mode = drive_mode;
    return DIGITALINOUT_OK;
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->drive_mode;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    gpio_flags_t flags = GPIO_INPUT;
    if (pull == PULL_UP) {
        flags |= GPIO_PULL_UP;
    } else if (pull == PULL_DOWN) {
        flags |= GPIO_PULL_DOWN;
    }
    if (configure(self->pin, flags) != 0) {
        return DIGITALINOUT_INVALID_PULL;
    }
    self->pull = pull;
    return DIGITALINOUT_OK;
}

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) {
    return self->pull;
}
