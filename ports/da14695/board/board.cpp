// The board's serial port behind board.UART(): the chip's UART "uart@50020000" with a
// 128-byte receive queue, made on first use in static memory, so the same object serves
// every run (the collected heap of a run never holds it).
#include "ports/da14695/common-hal/busio/UART.h"
#include "ports/da14695/os/device.h"
#include "shared-bindings/board/__init__.h"

#define BOARD_UART_DEVICE "uart@50020000"
#define BOARD_UART_RX_BUFFER_SIZE 128

static busio_uart_obj_t board_uart;
static uint8_t board_uart_rx_buffer[BOARD_UART_RX_BUFFER_SIZE];
static bool board_uart_made;

ko_obj_t common_hal_board_create_uart(void) {
    if (!board_uart_made) {
        const struct device *dev = device_get_binding(BOARD_UART_DEVICE);
        if (!device_is_ready(dev)) {
            return KO_OBJ_NULL;
        }
        common_hal_busio_uart_construct_from_device(&board_uart, dev, sizeof(board_uart_rx_buffer),
                                                    board_uart_rx_buffer);
        board_uart_made = true;
    }
    return KO_OBJ_FROM_PTR(&board_uart);
}
