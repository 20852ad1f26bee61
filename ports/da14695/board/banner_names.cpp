// The board's and the chip's names in the version banner (shared/runtime/pyexec.h).
#include "shared/runtime/pyexec.h"

const char port_board_name[] = "DA14695 Development Kit USB";
const char port_chip_name[] = "da14695";
