// The status LED: a single-colour LED on P1_01 (board.LED), lit whenever the requested
// colour, scaled by the status brightness, is not black.
#pragma once

#include <cstdint>

// Marker of current_status_color meaning "unknown", so the next colour is always applied.
#define STATUS_COLOR_UNKNOWN 0x1000000u

// Claims the LED pin as a push-pull output and shows the last requested colour again (the pin
// starts at that colour's level, so claiming never flashes the LED). Does nothing when called
// from within itself.
void status_led_init(void);
// Releases the LED pin (it keeps its last level: pins are not reset on this board).
void status_led_deinit(void);
// Requests a 24-bit RGB colour; changes the LED only when it differs from the last one.
void new_status_color(uint32_t rgb);
// 0..255 (initially 255).
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness(void);
// The receive / transmit activity LEDs (nothing on this board).
void init_rxtx_leds(void);
void toggle_rx_led(void);
void toggle_tx_led(void);
