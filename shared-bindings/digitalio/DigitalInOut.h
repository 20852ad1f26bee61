// digitalio.DigitalInOut: one pin as a digital input (with an optional pull) or output
// (push-pull or open-drain), with the port's native layer below it and the helper that
// turns a driver's control-line pin into one.
#pragma once

#include "ports/da14695/common-hal/digitalio/DigitalInOut.h"
#include "py/obj.h"

enum digitalinout_result_t {
    DIGITALINOUT_OK = 0,
    DIGITALINOUT_PIN_BUSY = 1,
    DIGITALINOUT_INVALID_PULL = 2,
};

extern const ko_obj_type_t digitalio_digitalinout_type;

// ---- the port's native layer; none of these raises ----
// Claims `pin` and makes it an input without pull; the other fields keep their values (a
// fresh record: push-pull, no pull, value false). DIGITALINOUT_PIN_BUSY (logged) when the
// pin's port is not ready or cannot be configured.
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin);
// Resets the pin and forgets it; nothing when already done.
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self);
// Output: the drive mode, then the value (their results are not reported). Always OK.
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode);
// Input with `pull` (its result is not reported). Always OK.
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull);
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self);
// Drives the pin (a driver error is logged) and stores the value either way.
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
// A push-pull output: the stored value; an input or an open-drain output: the line's level
// (a driver error reads as false).
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self);
// Configures the output's drive: DIGITALINOUT_PIN_BUSY (logged) when the driver refuses.
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self);
// Configures the input's pull: DIGITALINOUT_INVALID_PULL when the driver refuses.
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self);

// For drivers taking a pin for a control line: None (when `allow_none`) gives None and
// *owns_pin false; anything but a Pin raises TypeError "'%q' object does not support '%q'";
// a pin in use raises "%q in use". Otherwise a new DigitalInOut on the pin (from the outer
// heap when `use_port_allocation`, for objects that outlive the run, else from the
// collected heap) with *owns_pin true; ValueError "%q init failed" naming `arg_name` if it
// cannot be constructed (an outer-heap record is freed first).
ko_obj_t digitalinout_protocol_from_pin(ko_obj_t pin_obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin);
