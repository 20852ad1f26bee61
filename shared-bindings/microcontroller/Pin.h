// microcontroller.Pin: the type of the constant pin records, their printing, the checks every
// peripheral constructor makes on a pin argument, and the reservation hooks of the port.
#pragma once

#include "ports/da14695/common-hal/microcontroller/Pin.h"
#include "py/obj.h"

extern const ko_obj_type_t mcu_pin_type;

// `obj` as a pin; TypeError "%q must be of type %q, not %q" naming `arg_name` otherwise.
const mcu_pin_obj_t *validate_obj_is_pin(ko_obj_t obj, qstr arg_name);
// As validate_obj_is_pin, then assert_pin_free.
const mcu_pin_obj_t *validate_obj_is_free_pin(ko_obj_t obj, qstr arg_name);
// As validate_obj_is_free_pin, except that None passes and gives NULL (no pin).
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ko_obj_t obj, qstr arg_name);
// ValueError "%q in use" with the pin's name when the pin is not free.
void assert_pin_free(const mcu_pin_obj_t *pin);
// The pin's first name: the first board entry that is this pin, else its chip name.
qstr mcu_pin_name(const mcu_pin_obj_t *pin);

// ---- the port's reservation hooks ----
// True when no peripheral holds the pin (always, on this board).
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
// Marks the pin as held by a peripheral.
void claim_pin(const mcu_pin_obj_t *pin);
// Returns the pin to its reset state and frees it.
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
// Keeps the pin out of reset_all_pins (a peripheral that outlives the run holds it).
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin);
// Resets every pin not marked never-reset (at the end of a run).
void reset_all_pins(void);
