// The board module of the DA14695 development kit (USB): its identifier, its names for the
// chip's pins and its serial port, in a fixed order.
//
// Several names appear twice (the kit's headers bring some signals out twice); a lookup
// takes the first entry, so the second entries of a name only matter for printing, where a
// pin prints as the first board name whose entry is that pin (P1_01 as board.PWM). The
// status LED and LED0 are P1_01, the user button USER_K1 (active low) is P0_06.
#include "ports/da14695/common-hal/microcontroller/Pin.h"
#include "py/runtime.h"
#include "shared-bindings/board/__init__.h"

static const ko_rom_map_elem_t board_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_board)},
    {KO_ROM_QSTR(KO_QSTR_board_id), KO_ROM_QSTR(KO_QSTR_renesas_da14695_dk_usb)},
    {KO_ROM_QSTR(KO_QSTR_USER_K1), KO_ROM_PTR(&pin_P0_06)},
    {KO_ROM_QSTR(KO_QSTR_RST), KO_ROM_PTR(&pin_P0_12)},
    {KO_ROM_QSTR(KO_QSTR_RST), KO_ROM_PTR(&pin_P0_12)},
    {KO_ROM_QSTR(KO_QSTR_TX), KO_ROM_PTR(&pin_P0_17)},
    {KO_ROM_QSTR(KO_QSTR_SCL), KO_ROM_PTR(&pin_P0_18)},
    {KO_ROM_QSTR(KO_QSTR_SDA), KO_ROM_PTR(&pin_P0_19)},
    {KO_ROM_QSTR(KO_QSTR_CS), KO_ROM_PTR(&pin_P0_20)},
    {KO_ROM_QSTR(KO_QSTR_SCK), KO_ROM_PTR(&pin_P0_21)},
    {KO_ROM_QSTR(KO_QSTR_MISO), KO_ROM_PTR(&pin_P0_24)},
    {KO_ROM_QSTR(KO_QSTR_AN), KO_ROM_PTR(&pin_P0_25)},
    {KO_ROM_QSTR(KO_QSTR_MOSI), KO_ROM_PTR(&pin_P0_26)},
    {KO_ROM_QSTR(KO_QSTR_INT), KO_ROM_PTR(&pin_P0_27)},
    {KO_ROM_QSTR(KO_QSTR_RX), KO_ROM_PTR(&pin_P0_28)},
    {KO_ROM_QSTR(KO_QSTR_TX), KO_ROM_PTR(&pin_P0_29)},
    {KO_ROM_QSTR(KO_QSTR_SCL), KO_ROM_PTR(&pin_P0_30)},
    {KO_ROM_QSTR(KO_QSTR_SDA), KO_ROM_PTR(&pin_P0_31)},
    {KO_ROM_QSTR(KO_QSTR_PWM), KO_ROM_PTR(&pin_P1_01)},
    {KO_ROM_QSTR(KO_QSTR_LED), KO_ROM_PTR(&pin_P1_01)},
    {KO_ROM_QSTR(KO_QSTR_LED0), KO_ROM_PTR(&pin_P1_01)},
    {KO_ROM_QSTR(KO_QSTR_CS), KO_ROM_PTR(&pin_P1_02)},
    {KO_ROM_QSTR(KO_QSTR_SCK), KO_ROM_PTR(&pin_P1_03)},
    {KO_ROM_QSTR(KO_QSTR_MISO), KO_ROM_PTR(&pin_P1_04)},
    {KO_ROM_QSTR(KO_QSTR_MOSI), KO_ROM_PTR(&pin_P1_05)},
    {KO_ROM_QSTR(KO_QSTR_PWM), KO_ROM_PTR(&pin_P1_06)},
    {KO_ROM_QSTR(KO_QSTR_INT), KO_ROM_PTR(&pin_P1_07)},
    {KO_ROM_QSTR(KO_QSTR_RX), KO_ROM_PTR(&pin_P1_08)},
    {KO_ROM_QSTR(KO_QSTR_AN), KO_ROM_PTR(&pin_P1_09)},
    {KO_ROM_QSTR(KO_QSTR_UART), KO_ROM_PTR(&board_uart_obj)},
    {KO_ROM_QSTR(KO_QSTR_UART), KO_ROM_PTR(&board_uart_obj)},
};
static_assert(KO_ARRAY_SIZE(board_module_globals_table) == 31, "the board table's fixed length");
KO_DEFINE_CONST_DICT(board_module_globals, board_module_globals_table);

KO_DEFINE_CONST_MODULE(board_module, &board_module_globals);
KO_REGISTER_MODULE(KO_QSTR_board, board_module);
