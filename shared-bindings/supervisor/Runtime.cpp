// supervisor.runtime: the one Runtime object; every member is a property over supervisor
// state.
#include "py/argcheck.h"
#include "py/nlr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/reload.h"
#include "supervisor/serial.h"
#include "supervisor/status_led.h"
#include "supervisor/usb.h"

// Presents supervisor state as attributes of one constant object that holds nothing but its type.
// RUNTIME_GETTER builds a getter and its function object, RUNTIME_PROPERTY pairs it with a setter
// or None, and the locals table gives the pair its attribute name. Nothing is cached here, so
// every read asks the USB, serial, reload or status LED code again, apart from members with a
// fixed answer. The macros paste the name into identifiers, so it must be spelled alike in both
// macro uses and in the table.
const ko_obj_base_t supervisor_runtime_obj = {&supervisor_runtime_type};

// Being noreturn, it can stand as the entire body of a function that must return an object. The
// null message leaves the exception without text.
[[noreturn]] static void raise_not_implemented(void) {
    ko_raise_NotImplementedError(nullptr);
}

// body must return an object or not return at all. A comma in it has to sit inside parentheses, or
// the preprocessor would take it for a further argument.
#define RUNTIME_GETTER(name, body)                      \
    static ko_obj_t runtime_get_##name(ko_obj_t self) { \
        (void)self;                                     \
        body;                                           \
    }                                                   \
    KO_DEFINE_CONST_FUN_OBJ_1(runtime_get_##name##_obj, runtime_get_##name)

RUNTIME_GETTER(usb_connected, return ko_obj_new_bool(usb_connected()));
RUNTIME_GETTER(serial_connected, return ko_obj_new_bool(serial_connected()));
RUNTIME_GETTER(serial_bytes_available, return ko_obj_new_int_from_uint(serial_bytes_available()));
// Translates the numeric code into the RunReason member, so that programs compare against names
// and not numbers.
RUNTIME_GETTER(run_reason, return supervisor_run_reason_member(supervisor_get_run_reason()));
// The attribute exists, but reading it raises NotImplementedError.
RUNTIME_GETTER(safe_mode_reason, raise_not_implemented());
RUNTIME_GETTER(autoreload, return ko_obj_new_bool(autoreload_is_enabled()));
RUNTIME_GETTER(ble_workflow, return ko_const_false);
RUNTIME_GETTER(rgb_status_brightness, return KO_OBJ_NEW_SMALL_INT(get_status_brightness()));
// No display exists on this board, so there is never a primary one.
RUNTIME_GETTER(display, return ko_const_none);

static ko_obj_t runtime_set_autoreload(ko_obj_t self, ko_obj_t on) {
    // Goes by truth value, so 1 or a non-empty str switches reloading on and None switches it off.
    if (ko_obj_is_true(on)) {
        autoreload_enable();
    } else {
        autoreload_disable();
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(runtime_set_autoreload_obj, runtime_set_autoreload);

// Raises for every value, including the False that the getter reports.
static ko_obj_t runtime_set_ble_workflow(ko_obj_t self, ko_obj_t on) {
    raise_not_implemented();
}
KO_DEFINE_CONST_FUN_OBJ_2(runtime_set_ble_workflow_obj, runtime_set_ble_workflow);

static ko_obj_t runtime_set_rgb_status_brightness(ko_obj_t self, ko_obj_t level) {
    // The range is checked before the cast to uint8_t; otherwise 256 would silently become 0.
    set_status_brightness((uint8_t)ko_arg_validate_int_range(ko_obj_get_int(level), 0, 255, KO_QSTR_brightness));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(runtime_set_rgb_status_brightness_obj, runtime_set_rgb_status_brightness);

// Only None can be the primary display while no display object can exist.
static ko_obj_t runtime_set_display(ko_obj_t self, ko_obj_t display) {
    // None is a single object, so comparing identities is enough. For the number 5 the text reads
    // "Display must be of type AnyDisplay or None, not int".
    if (display != ko_const_none) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), KO_QSTR_Display,
                                KO_QSTR_AnyDisplay, KO_QSTR_None, (qstr)ko_obj_get_type(display)->name);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(runtime_set_display_obj, runtime_set_display);

// The three slots are getter, setter and deleter. None as setter makes the attribute read-only,
// and None as deleter means that it cannot be deleted.
#define RUNTIME_PROPERTY(name, setter) \
    static const ko_obj_property_t runtime_##name##_obj = {{&ko_type_property}, {(ko_obj_t)&runtime_get_##name##_obj, setter, ko_const_none}}
RUNTIME_PROPERTY(usb_connected, ko_const_none);
RUNTIME_PROPERTY(serial_connected, ko_const_none);
RUNTIME_PROPERTY(serial_bytes_available, ko_const_none);
RUNTIME_PROPERTY(run_reason, ko_const_none);
RUNTIME_PROPERTY(safe_mode_reason, ko_const_none);
RUNTIME_PROPERTY(autoreload, (ko_obj_t)&runtime_set_autoreload_obj);
RUNTIME_PROPERTY(ble_workflow, (ko_obj_t)&runtime_set_ble_workflow_obj);
RUNTIME_PROPERTY(rgb_status_brightness, (ko_obj_t)&runtime_set_rgb_status_brightness_obj);
RUNTIME_PROPERTY(display, (ko_obj_t)&runtime_set_display_obj);

static const ko_rom_map_elem_t runtime_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_usb_connected), KO_ROM_PTR(&runtime_usb_connected_obj)},
    {KO_ROM_QSTR(KO_QSTR_serial_connected), KO_ROM_PTR(&runtime_serial_connected_obj)},
    {KO_ROM_QSTR(KO_QSTR_serial_bytes_available), KO_ROM_PTR(&runtime_serial_bytes_available_obj)},
    {KO_ROM_QSTR(KO_QSTR_run_reason), KO_ROM_PTR(&runtime_run_reason_obj)},
    {KO_ROM_QSTR(KO_QSTR_safe_mode_reason), KO_ROM_PTR(&runtime_safe_mode_reason_obj)},
    {KO_ROM_QSTR(KO_QSTR_autoreload), KO_ROM_PTR(&runtime_autoreload_obj)},
    {KO_ROM_QSTR(KO_QSTR_ble_workflow), KO_ROM_PTR(&runtime_ble_workflow_obj)},
    {KO_ROM_QSTR(KO_QSTR_rgb_status_brightness), KO_ROM_PTR(&runtime_rgb_status_brightness_obj)},
    {KO_ROM_QSTR(KO_QSTR_display), KO_ROM_PTR(&runtime_display_obj)},
};
KO_DEFINE_CONST_DICT(runtime_locals_dict, runtime_locals_table);

// The flag marks the type as having accessors in its locals, so that attribute access runs the
// getters and setters and does not treat the property objects as plain values.
KO_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, KO_QSTR_Runtime, KO_TYPE_FLAG_SPECIAL_ACCESSORS,
                         locals_dict, (ko_obj_dict_t *)&runtime_locals_dict);
