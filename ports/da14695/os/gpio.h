// GPIO: pins of a port device, configured as input or output, read and driven, with edge
// interrupts that call registered callbacks in an interrupt context.
//
// "Logical" operations honour the port's active-low mask (gpio_driver_data.invert, which
// GPIO_ACTIVE_LOW in a configuration sets and which callers may clear); "raw" ones do not.
// Every operation returns 0 (or a level) or a negative OS_E* number: -OS_EINVAL for a pin
// the port does not have or flags that make no sense, -OS_ENODEV for a device that is not a
// GPIO port.
#pragma once

#include <cstdint>

#include "ports/da14695/os/device.h"
#include "ports/da14695/os/os_errno.h"

typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_port_pins_t;
typedef uint32_t gpio_port_value_t;
typedef uint32_t gpio_flags_t;

#define GPIO_BIT(n) ((gpio_port_pins_t)1u << (n))

// Configuration flags (the values the board's GPIO interface defines).
#define GPIO_ACTIVE_LOW (1u << 0)
#define GPIO_SINGLE_ENDED (1u << 1)
#define GPIO_LINE_OPEN_DRAIN (1u << 2)
#define GPIO_OPEN_DRAIN (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN)
#define GPIO_PULL_UP (1u << 4)
#define GPIO_PULL_DOWN (1u << 5)
#define GPIO_INPUT (1u << 16)
#define GPIO_OUTPUT (1u << 17)
#define GPIO_OUTPUT_INIT_LOW (1u << 18)
#define GPIO_OUTPUT_INIT_HIGH (1u << 19)
#define GPIO_OUTPUT_INIT_LOGICAL (1u << 20)
#define GPIO_DISCONNECTED 0u
#define GPIO_OUTPUT_LOW (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW)
#define GPIO_OUTPUT_HIGH (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH)
#define GPIO_OUTPUT_INACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_LOGICAL)
#define GPIO_OUTPUT_ACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT_INIT_LOGICAL)

// Interrupt flags.
#define GPIO_INT_DISABLE (1u << 21)
#define GPIO_INT_ENABLE (1u << 22)
#define GPIO_INT_LEVELS_LOGICAL (1u << 23)
#define GPIO_INT_EDGE (1u << 24)
#define GPIO_INT_LOW_0 (1u << 25)
#define GPIO_INT_HIGH_1 (1u << 26)
#define GPIO_INT_EDGE_RISING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_FALLING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0)
#define GPIO_INT_EDGE_BOTH (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0 | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_TO_ACTIVE (GPIO_INT_EDGE_RISING | GPIO_INT_LEVELS_LOGICAL)
#define GPIO_INT_EDGE_TO_INACTIVE (GPIO_INT_EDGE_FALLING | GPIO_INT_LEVELS_LOGICAL)

// The chip's two GPIO ports as constant records, for tables fixed at build time such as the
// pin records: port 0 ("gpio@50020a00", pins 0..31) and port 1 ("gpio@50020a04", pins 0..11).
extern const struct device gpio_port0_device;
extern const struct device gpio_port1_device;

// The first member of every GPIO port's data.
struct gpio_driver_data {
    gpio_port_pins_t invert;  // active-low pins
};

struct gpio_callback;
// Called in an interrupt context with the pins of `cb->pin_mask` that saw their edge.
typedef void (*gpio_callback_handler_t)(const struct device *port, struct gpio_callback *cb,
                                        gpio_port_pins_t pins);

struct gpio_callback {
    struct gpio_callback *next;  // the port's list; owned by the implementation once added
    gpio_callback_handler_t handler;
    gpio_port_pins_t pin_mask;
};

// Makes `pin` an input, an output (initial level from GPIO_OUTPUT_INIT_*, else the last one),
// or disconnected, with its pull and drive; GPIO_ACTIVE_LOW sets the pin's bit of the
// inversion mask, its absence clears it.
int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
// Level seen at the pins (inputs read the line, outputs their driven level).
int gpio_port_get_raw(const struct device *port, gpio_port_value_t *value);
int gpio_port_get(const struct device *port, gpio_port_value_t *value);
// Drive the output pins in `pins` high / low (inputs remember the level for later).
int gpio_port_set_bits_raw(const struct device *port, gpio_port_pins_t pins);
int gpio_port_clear_bits_raw(const struct device *port, gpio_port_pins_t pins);
int gpio_port_set_bits(const struct device *port, gpio_port_pins_t pins);
int gpio_port_clear_bits(const struct device *port, gpio_port_pins_t pins);
// One pin: 0 or 1, or a negative error.
int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin);
int gpio_pin_get(const struct device *port, gpio_pin_t pin);
int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value);
// Chooses the edges of `pin` that call the port's callbacks (GPIO_INT_EDGE_*), or
// GPIO_INT_DISABLE. Level interrupts are not provided: -OS_ENOTSUP.
int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
void gpio_init_callback(struct gpio_callback *cb, gpio_callback_handler_t handler, gpio_port_pins_t pin_mask);
// Adds / removes a callback record of the port (adding one already there does nothing;
// removing one not there: -OS_EINVAL). After gpio_remove_callback returns the handler is
// not running and will not be called again.
int gpio_add_callback(const struct device *port, struct gpio_callback *cb);
int gpio_remove_callback(const struct device *port, struct gpio_callback *cb);
