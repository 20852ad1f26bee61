// The status LED (see supervisor/status_led.h): a DigitalInOut on the board's LED pin, held
// only between status_led_init and status_led_deinit. The record is static, so the LED
// works outside any interpreter instance (the safe-mode window, the wait phase).
#include "supervisor/status_led.h"

#include "ports/da14695/board/board.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

static digitalio_digitalinout_obj_t single_color_led;
static uint32_t current_status_color = 0;
static uint8_t rgb_status_brightness = 255;
static bool status_led_init_in_progress;

// Each 8-bit channel of `rgb` scaled by the brightness.
static uint32_t scaled_color(uint32_t rgb) {
    uint32_t scaled = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t channel = (rgb >> shift) & 0xFF;
        scaled |= (channel * rgb_status_brightness / 255) << shift;
    }
    return scaled;
}

void status_led_init(void) {
    if (status_led_init_in_progress) {
        return;
    }
    status_led_init_in_progress = true;
    common_hal_digitalio_digitalinout_construct(&single_color_led, BOARD_STATUS_LED_PIN);
    // Driven at the level of the colour it is to show, not high first: a pulse at each claim
    // would light an LED whose colour is black or whose brightness is 0.
    uint32_t rgb = current_status_color;
    common_hal_digitalio_digitalinout_switch_to_output(&single_color_led, rgb != STATUS_COLOR_UNKNOWN && scaled_color(rgb) != 0,
                                                       DRIVE_MODE_PUSH_PULL);
    current_status_color = STATUS_COLOR_UNKNOWN;
    new_status_color(rgb);
    status_led_init_in_progress = false;
}

void status_led_deinit(void) {
    // Pins are not reset on this board: the LED keeps its level until claimed again.
    common_hal_digitalio_digitalinout_deinit(&single_color_led);
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    uint32_t scaled = scaled_color(rgb);
    current_status_color = rgb;
    if (!common_hal_digitalio_digitalinout_deinited(&single_color_led)) {
        common_hal_digitalio_digitalinout_set_value(&single_color_led, scaled != 0);
    }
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
