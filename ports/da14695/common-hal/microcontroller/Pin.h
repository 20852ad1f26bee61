// The chip's pins: one constant record per GPIO pin, a (port device, pin number) pair, in
// read-only memory. MCU_PIN_LIST is the one list of them, in the order of the
// `microcontroller.pin` module: P0_00..P0_31, then P1_00..P1_11 (Pn_mm is port n, pin mm).
#pragma once

#include "ports/da14695/os/gpio.h"
#include "py/obj.h"

struct mcu_pin_obj_t {
    ko_obj_base_t base;  // mcu_pin_type
    const struct device *port;
    gpio_pin_t number;
};

#define MCU_PIN_COUNT 44

// X(name, qstr, port, number) for every pin, in module order.
#define MCU_PIN_LIST(X)                                                                                        \
    X(P0_00, KO_QSTR_P0_00, 0, 0) X(P0_01, KO_QSTR_P0_01, 0, 1) X(P0_02, KO_QSTR_P0_02, 0, 2)                  \
    X(P0_03, KO_QSTR_P0_03, 0, 3) X(P0_04, KO_QSTR_P0_04, 0, 4) X(P0_05, KO_QSTR_P0_05, 0, 5)                  \
    X(P0_06, KO_QSTR_P0_06, 0, 6) X(P0_07, KO_QSTR_P0_07, 0, 7) X(P0_08, KO_QSTR_P0_08, 0, 8)                  \
    X(P0_09, KO_QSTR_P0_09, 0, 9) X(P0_10, KO_QSTR_P0_10, 0, 10) X(P0_11, KO_QSTR_P0_11, 0, 11)                \
    X(P0_12, KO_QSTR_P0_12, 0, 12) X(P0_13, KO_QSTR_P0_13, 0, 13) X(P0_14, KO_QSTR_P0_14, 0, 14)              \
    X(P0_15, KO_QSTR_P0_15, 0, 15) X(P0_16, KO_QSTR_P0_16, 0, 16) X(P0_17, KO_QSTR_P0_17, 0, 17)              \
    X(P0_18, KO_QSTR_P0_18, 0, 18) X(P0_19, KO_QSTR_P0_19, 0, 19) X(P0_20, KO_QSTR_P0_20, 0, 20)              \
    X(P0_21, KO_QSTR_P0_21, 0, 21) X(P0_22, KO_QSTR_P0_22, 0, 22) X(P0_23, KO_QSTR_P0_23, 0, 23)              \
    X(P0_24, KO_QSTR_P0_24, 0, 24) X(P0_25, KO_QSTR_P0_25, 0, 25) X(P0_26, KO_QSTR_P0_26, 0, 26)              \
    X(P0_27, KO_QSTR_P0_27, 0, 27) X(P0_28, KO_QSTR_P0_28, 0, 28) X(P0_29, KO_QSTR_P0_29, 0, 29)              \
    X(P0_30, KO_QSTR_P0_30, 0, 30) X(P0_31, KO_QSTR_P0_31, 0, 31) X(P1_00, KO_QSTR_P1_00, 1, 0)               \
    X(P1_01, KO_QSTR_P1_01, 1, 1) X(P1_02, KO_QSTR_P1_02, 1, 2) X(P1_03, KO_QSTR_P1_03, 1, 3)                  \
    X(P1_04, KO_QSTR_P1_04, 1, 4) X(P1_05, KO_QSTR_P1_05, 1, 5) X(P1_06, KO_QSTR_P1_06, 1, 6)                  \
    X(P1_07, KO_QSTR_P1_07, 1, 7) X(P1_08, KO_QSTR_P1_08, 1, 8) X(P1_09, KO_QSTR_P1_09, 1, 9)                  \
    X(P1_10, KO_QSTR_P1_10, 1, 10) X(P1_11, KO_QSTR_P1_11, 1, 11)

#define MCU_PIN_DECLARE_(name, qst, port, number) extern const mcu_pin_obj_t pin_##name;
MCU_PIN_LIST(MCU_PIN_DECLARE_)
#undef MCU_PIN_DECLARE_

// The globals of `microcontroller.pin`: __name__, then every pin in MCU_PIN_LIST order.
extern const ko_obj_dict_t mcu_pin_globals;
extern const ko_obj_module_t mcu_pin_module;
