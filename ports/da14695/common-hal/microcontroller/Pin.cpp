// The pin records, the `microcontroller.pin` module, and pin reservation on this board.
//
// Reservation keeps no state here: every pin is always free, so two objects may drive the
// same pin (the last configuration wins), and resetting pins does nothing, so a pin keeps
// its configuration until something reconfigures it.
#include "ports/da14695/common-hal/microcontroller/Pin.h"

#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"

#define MCU_PIN_DEFINE_(name, qst, port, num) \
    const mcu_pin_obj_t pin_##name = {{&mcu_pin_type}, &gpio_port##port##_device, num};
MCU_PIN_LIST(MCU_PIN_DEFINE_)
#undef MCU_PIN_DEFINE_

#define MCU_PIN_ENTRY_(name, qst, port, num) {KO_ROM_QSTR(qst), KO_ROM_PTR(&pin_##name)},
static const ko_rom_map_elem_t mcu_pin_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_microcontroller_dot_pin)},
    MCU_PIN_LIST(MCU_PIN_ENTRY_)
};
#undef MCU_PIN_ENTRY_
static_assert(KO_ARRAY_SIZE(mcu_pin_globals_table) == MCU_PIN_COUNT + 1, "one entry per pin");
KO_DEFINE_CONST_DICT(mcu_pin_globals, mcu_pin_globals_table);

KO_DEFINE_CONST_MODULE(mcu_pin_module, &mcu_pin_globals);

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    (void)pin;
    return true;
}

void claim_pin(const mcu_pin_obj_t *pin) {
    (void)pin;
}

void common_hal_reset_pin(const mcu_pin_obj_t *pin) {
    (void)pin;
}

void common_hal_never_reset_pin(const mcu_pin_obj_t *pin) {
    (void)pin;
}

void reset_all_pins(void) {}
