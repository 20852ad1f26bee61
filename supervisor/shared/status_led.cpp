// The status LED on P1_01 (see supervisor/status_led.h). The pin is driven through the
// three small helpers below, so that the LED can become a DigitalInOut without touching
// the colour logic.
#include "supervisor/status_led.h"

#include "ports/da14695/os/gpio.h"

#define LED_PORT "gpio@50020a04"
#define LED_PIN 1

static uint32_t current_status_color = 0;
static uint8_t rgb_status_brightness = 255;
static bool status_led_init_in_progress;
static bool led_claimed;

static void led_claim(void) {
    const struct device *port = device_get_binding(LED_PORT);
    if (device_is_ready(port) && gpio_pin_configure(port, LED_PIN, GPIO_OUTPUT_HIGH) == 0) {
        ((struct gpio_driver_data *)port->data)->invert &= ~GPIO_BIT(LED_PIN);
        led_claimed = true;
    }
}

static void led_set(bool on) {
    if (led_claimed) {
        gpio_pin_set_raw(device_get_binding(LED_PORT), LED_PIN, on ? 1 : 0);
    }
}

static void led_release(void) {
    // Pins are not reset on this board: the LED keeps its level until claimed again.
    led_claimed = false;
}

void status_led_init(void) {
    if (status_led_init_in_progress) {
        return;
    }
    status_led_init_in_progress = true;
    led_claim();
    uint32_t rgb = current_status_color;
    current_status_color = STATUS_COLOR_UNKNOWN;
    new_status_color(rgb);
    status_led_init_in_progress = false;
}

void status_led_deinit(void) {
    led_release();
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    uint32_t scaled = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t channel = (rgb >> shift) & 0xFF;
        scaled |= (channel * rgb_status_brightness / 255) << shift;
    }
    current_status_color = rgb;
    led_set(scaled != 0);
}

void set_status_brightness(uint8_t level) {
    rgb_status_brightness = level;
    // Show the current colour at the new brightness.
    uint32_t rgb = current_status_color;
    current_status_color = STATUS_COLOR_UNKNOWN;
    new_status_color(rgb);
}

uint8_t get_status_brightness(void) {
    return rgb_status_brightness;
}

void init_rxtx_leds(void) {}
void toggle_rx_led(void) {}
void toggle_tx_led(void) {}
