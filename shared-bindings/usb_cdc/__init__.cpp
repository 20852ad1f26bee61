// usb_cdc: the Serial type, the console and data serial objects, enable() and disable().
//
// The module's globals are a fixed table in RAM rather than in read-only memory, because the
// firmware fills in `console` and `data` when USB starts; Python can read them but not
// assign module attributes. They hold None or one of the two static serial objects, so they
// stay valid across interpreter instances.
#include "shared-bindings/usb_cdc/__init__.h"

#include "py/runtime.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "supervisor/usb.h"

static ko_obj_t usb_cdc_disable(void) {
    common_hal_usb_cdc_disable();
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

static ko_obj_t usb_cdc_enable(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    enum { ARG_console, ARG_data };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_console, KO_ARG_KW_ONLY | KO_ARG_BOOL, {.u_bool = true}},
        {KO_QSTR_data, KO_ARG_KW_ONLY | KO_ARG_BOOL, {.u_bool = false}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    common_hal_usb_cdc_enable(vals[ARG_console].u_bool, vals[ARG_data].u_bool);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

enum { GLOBAL_CONSOLE = 2, GLOBAL_DATA = 3 };

static ko_rom_map_elem_t usb_cdc_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_usb_cdc)},
    {KO_ROM_QSTR(KO_QSTR_Serial), KO_ROM_PTR(&usb_cdc_serial_type)},
    {KO_ROM_QSTR(KO_QSTR_console), KO_ROM_NONE},  // GLOBAL_CONSOLE
    {KO_ROM_QSTR(KO_QSTR_data), KO_ROM_NONE},     // GLOBAL_DATA
    {KO_ROM_QSTR(KO_QSTR_disable), KO_ROM_PTR(&usb_cdc_disable_obj)},
    {KO_ROM_QSTR(KO_QSTR_enable), KO_ROM_PTR(&usb_cdc_enable_obj)},
};
KO_DEFINE_CONST_DICT(usb_cdc_module_globals, usb_cdc_module_globals_table);

void usb_cdc_set_console(ko_obj_t serial) {
    usb_cdc_module_globals_table[GLOBAL_CONSOLE].value = (ko_rom_obj_t)serial;
}

void usb_cdc_set_data(ko_obj_t serial) {
    usb_cdc_module_globals_table[GLOBAL_DATA].value = (ko_rom_obj_t)serial;
}

KO_DEFINE_CONST_MODULE(usb_cdc_module, &usb_cdc_module_globals);
KO_REGISTER_MODULE(KO_QSTR_usb_cdc, usb_cdc_module);
