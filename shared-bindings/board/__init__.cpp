// board.UART() (shared-bindings/board/__init__.h).
#include "shared-bindings/board/__init__.h"

#include "py/runtime.h"

static ko_obj_t board_uart(void) {
    ko_obj_t uart = common_hal_board_create_uart();
    // NULL is the native layer's sign for a missing device and must not reach Python code as an
    // object.
    if (uart == KO_OBJ_NULL) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("No default %q bus"), (qstr)KO_QSTR_UART);
    }
    return uart;
}
KO_DEFINE_CONST_FUN_OBJ_0(board_uart_obj, board_uart);
