// The microcontroller module (shared-bindings/microcontroller/__init__.h).
#include "shared-bindings/microcontroller/__init__.h"

#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "shared-bindings/microcontroller/RunMode.h"

// The longest busy-wait between looks at a pending exception, so that Ctrl-C ends a long
// delay.
#define DELAY_SLICE_US 10000

// The delay is cut into slices: 25000 becomes 10000, 10000 and 5000. Zero or a negative number
// skips the loop and returns at once.
static ko_obj_t mcu_delay_us(ko_obj_t delay_obj) {
    ko_int_t us = ko_obj_get_int(delay_obj);
    while (us > 0) {
        // The comparison is made in the signed, possibly wider type before the cast, so the cast
        // sees only values from 1 to 10000.
        uint32_t slice = us > DELAY_SLICE_US ? DELAY_SLICE_US : (uint32_t)us;
        common_hal_mcu_delay_us(slice);
        us -= (ko_int_t)slice;
        // Checked after the slice, so an exception already pending on entry is raised after at
        // most 10 ms, and the rest of the delay is dropped.
        ko_handle_pending(true);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

static ko_obj_t mcu_disable_interrupts(void) {
    common_hal_mcu_disable_interrupts();
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

// Calls nest, so after two disables the first enable still leaves interrupts off and the second
// turns them on.
static ko_obj_t mcu_enable_interrupts(void) {
    common_hal_mcu_enable_interrupts();
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

static ko_obj_t mcu_on_next_reset(ko_obj_t run_mode_obj) {
    // The cast below reads a value field that only enum objects have, so this check must come
    // first. A plain 2 is refused although it equals RUNMODE_SAFE_MODE.
    if (!ko_obj_is_type(run_mode_obj, &mcu_runmode_type)) {
        ko_arg_error_invalid(KO_QSTR_run_mode);
    }
    common_hal_mcu_on_next_reset((mcu_runmode_t)((const fw_enum_obj_t *)KO_OBJ_TO_PTR(run_mode_obj))->value);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

static ko_obj_t mcu_reset(void) {
    // No return statement follows because the native call is declared noreturn.
    common_hal_mcu_reset();
}
KO_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// The nvm and watchdog entries are None, so code can test for them without an AttributeError. Pin
// is the type and pin the module of pin constants; only the case differs.
static const ko_rom_map_elem_t mcu_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_microcontroller)},
    {KO_ROM_QSTR(KO_QSTR_cpu), KO_ROM_PTR(&common_hal_mcu_processor_obj)},
    {KO_ROM_QSTR(KO_QSTR_delay_us), KO_ROM_PTR(&mcu_delay_us_obj)},
    {KO_ROM_QSTR(KO_QSTR_disable_interrupts), KO_ROM_PTR(&mcu_disable_interrupts_obj)},
    {KO_ROM_QSTR(KO_QSTR_enable_interrupts), KO_ROM_PTR(&mcu_enable_interrupts_obj)},
    {KO_ROM_QSTR(KO_QSTR_on_next_reset), KO_ROM_PTR(&mcu_on_next_reset_obj)},
    {KO_ROM_QSTR(KO_QSTR_reset), KO_ROM_PTR(&mcu_reset_obj)},
    {KO_ROM_QSTR(KO_QSTR_nvm), KO_ROM_NONE},
    {KO_ROM_QSTR(KO_QSTR_watchdog), KO_ROM_NONE},
    {KO_ROM_QSTR(KO_QSTR_ResetReason), KO_ROM_PTR(&mcu_reset_reason_type)},
    {KO_ROM_QSTR(KO_QSTR_RunMode), KO_ROM_PTR(&mcu_runmode_type)},
    {KO_ROM_QSTR(KO_QSTR_Pin), KO_ROM_PTR(&mcu_pin_type)},
    {KO_ROM_QSTR(KO_QSTR_pin), KO_ROM_PTR(&mcu_pin_module)},
    {KO_ROM_QSTR(KO_QSTR_Processor), KO_ROM_PTR(&mcu_processor_type)},
};
KO_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);

KO_DEFINE_CONST_MODULE(microcontroller_module, &mcu_module_globals);
KO_REGISTER_MODULE(KO_QSTR_microcontroller, microcontroller_module);
