// busio.UART: buses come from the board's device tree, so the constructor refuses.
#include "shared-bindings/busio/UART.h"

#include "py/exception.h"
#include "py/nlr.h"
#include "py/runtime.h"

static ko_obj_t busio_uart_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    (void)type;
    (void)n_args;
    (void)n_kw;
    (void)args;
    ko_raise_NotImplementedError(nullptr);
}

KO_DEFINE_CONST_OBJ_TYPE(busio_uart_type, KO_QSTR_UART, KO_TYPE_FLAG_NONE, make_new, busio_uart_make_new);
