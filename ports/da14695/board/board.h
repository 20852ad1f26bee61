// The board's wiring that the supervisor uses: the status LED (a single-colour LED, lit when
// its pin is high) and the user button USER_K1 (active low, with a pull-up on the board),
// which is also the boot button of the safe-mode window.
#pragma once

#include "ports/da14695/common-hal/microcontroller/Pin.h"

#define BOARD_STATUS_LED_PIN (&pin_P1_01)
#define BOARD_BOOT_BUTTON_PIN (&pin_P0_06)
