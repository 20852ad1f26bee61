// The board module: the board's identifier, its names for pins and its serial port. The
// table itself is the board's data (ports/<port>/board/pins.cpp); this layer gives the
// functions in it.
#pragma once

#include "py/obj.h"

// The board's globals, in their fixed order; lookups take the first entry of a name, and
// pins print as their first entry (shared-bindings/microcontroller/Pin.cpp).
extern const ko_obj_dict_t board_module_globals;

// board.UART(): the board's serial port, one object for the life of the firmware.
KO_DECLARE_CONST_FUN_OBJ_0(board_uart_obj);

// ---- provided by the board ----
// The serial port object, made on first use outside the collected heap (so it survives
// every run); NULL when the board's UART device is missing.
ko_obj_t common_hal_board_create_uart(void);
