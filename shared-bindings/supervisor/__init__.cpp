// The supervisor module's Python surface (see shared-bindings/supervisor/__init__.h).
#include "shared-bindings/supervisor/__init__.h"

#include "py/argcheck.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "shared/settings/settings.h"
#include "supervisor/reload.h"
#include "supervisor/run_cycle.h"
#include "supervisor/status_bar.h"

// The text of a str argument, or NULL for None; TypeError naming `name` for anything else.
static const char *str_or_none_arg(ko_obj_t arg, qstr name) {
    // None has to be tested first, since the str check below would reject it.
    if (arg == ko_const_none) {
        return nullptr;
    }
    if (!ko_obj_is_str(arg)) {
        // Raised here and not left to os_path_arg, whose message offers str alone although None is
        // accepted too.
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), name, KO_QSTR_str, KO_QSTR_None,
                                (qstr)ko_obj_get_type(arg)->name);
    }
    // Only a str gets this far, so what this call adds is the refusal of embedded NUL bytes, which
    // would cut the C text short.
    return os_path_arg(arg, name);
}

static ko_obj_t supervisor_reload(void) {
    // The code given here is the one that RunReason.SUPERVISOR_RELOAD represents.
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// set_next_code_file(filename, *, working_directory=None, reload_on_success=False,
//     reload_on_error=False, sticky_on_success=False, sticky_on_error=False, sticky_on_reload=False)
static ko_obj_t supervisor_set_next_code_file(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    // ARG_first_option is 2, the index of the first flag. From there to the end of the table each
    // entry must be a bool, because the loop below reads u_bool from all of them; an argument of
    // another kind belongs before it.
    enum { ARG_filename, ARG_working_directory, ARG_first_option };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_filename, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_working_directory, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_reload_on_success, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_reload_on_error, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_sticky_on_success, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_sticky_on_error, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_sticky_on_reload, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // filename has to be given but may be None, which arrives as a null pointer. Both texts are
    // checked before the native call, so a wrong type leaves the earlier choice of file as it was.
    const char *filename = str_or_none_arg(vals[ARG_filename].u_obj, KO_QSTR_filename);
    const char *working_directory = str_or_none_arg(vals[ARG_working_directory].u_obj, KO_QSTR_working_directory);
    // The option bits follow the keyword order: reload_on_success is 1, sticky_on_reload 16.
    uint8_t options = 0;
    // For example, reload_on_error at index 3 sets bit 1 (value 2) and sticky_on_error at index 5
    // sets bit 3 (value 8); both together give 10.
    for (size_t i = ARG_first_option; i < KO_ARRAY_SIZE(allowed_args); ++i) {
        if (vals[i].u_bool) {
            options |= (uint8_t)(1u << (i - ARG_first_option));
        }
    }
    common_hal_supervisor_set_next_code_file(filename, working_directory, options);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 0, supervisor_set_next_code_file);
// Ties the loop's numbering to the header's constants at build time. It covers the first and the
// last option; the three between them must be kept in keyword order by hand.
static_assert(SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS == 1 && SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD == 16,
              "the options follow the keyword order");

static ko_obj_t supervisor_ticks_ms(void) {
    // A small int lives in the object word itself, so reading the ticks allocates nothing and
    // suits a tight polling loop.
    return KO_OBJ_NEW_SMALL_INT(common_hal_supervisor_ticks_ms());
}
KO_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

static ko_obj_t supervisor_get_previous_traceback(void) {
    return common_hal_supervisor_get_previous_traceback();
}
KO_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

// get_setting(key, default=None): a typed value from /settings.toml; default without the file
// or the key, ValueError for a malformed value.
static ko_obj_t supervisor_get_setting(size_t n_args, const ko_obj_t *args) {
    const char *key = os_path_arg(args[0], KO_QSTR_key);
    // Left unset on purpose: it is read only after SETTINGS_OK.
    ko_obj_t value;
    settings_err_t result = settings_get_obj(key, &value);
    if (result == SETTINGS_OK) {
        return value;
    }
    // Only a missing file or key counts as "not set" and yields the default. Any other result
    // falls through to ValueError, unlike os.getenv, which gives the default for a malformed value
    // as well.
    if (result == SETTINGS_ERR_OPEN || result == SETTINGS_ERR_NOT_FOUND) {
        return n_args > 1 ? args[1] : ko_const_none;
    }
    ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_value);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2, supervisor_get_setting);

// reset_terminal(x_pixels, y_pixels): the terminal restarts for that area; with no display on
// this board there is no terminal, and only the arguments are taken.
static ko_obj_t supervisor_reset_terminal(ko_obj_t x_pixels, ko_obj_t y_pixels) {
    (void)(uint16_t)ko_obj_get_int(x_pixels);
    (void)(uint16_t)ko_obj_get_int(y_pixels);
    // The conversions above are there for their check: an argument that is not an integer raises
    // before this point.
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(supervisor_reset_terminal_obj, supervisor_reset_terminal);

static ko_obj_t supervisor_set_usb_identification(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    // Raises before looking at the arguments. With a minimum of 0 and keywords accepted, calls
    // with any argument list end in this error and not in a complaint about the arguments.
    ko_raise_NotImplementedError(nullptr);
}
KO_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

// runtime and status_bar are ready-made static objects, while RunReason is a type. SafeModeReason
// is present with the value None, so looking up the name succeeds but it has no members.
static const ko_rom_map_elem_t supervisor_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_supervisor)},
    {KO_ROM_QSTR(KO_QSTR_runtime), KO_ROM_PTR(&supervisor_runtime_obj)},
    {KO_ROM_QSTR(KO_QSTR_reload), KO_ROM_PTR(&supervisor_reload_obj)},
    {KO_ROM_QSTR(KO_QSTR_RunReason), KO_ROM_PTR(&supervisor_run_reason_type)},
    {KO_ROM_QSTR(KO_QSTR_SafeModeReason), KO_ROM_NONE},
    {KO_ROM_QSTR(KO_QSTR_set_next_code_file), KO_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {KO_ROM_QSTR(KO_QSTR_ticks_ms), KO_ROM_PTR(&supervisor_ticks_ms_obj)},
    {KO_ROM_QSTR(KO_QSTR_get_previous_traceback), KO_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {KO_ROM_QSTR(KO_QSTR_get_setting), KO_ROM_PTR(&supervisor_get_setting_obj)},
    {KO_ROM_QSTR(KO_QSTR_reset_terminal), KO_ROM_PTR(&supervisor_reset_terminal_obj)},
    {KO_ROM_QSTR(KO_QSTR_set_usb_identification), KO_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {KO_ROM_QSTR(KO_QSTR_status_bar), KO_ROM_PTR(&shared_module_supervisor_status_bar_obj)},
};
KO_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);

KO_DEFINE_CONST_MODULE(supervisor_module, &supervisor_module_globals);
KO_REGISTER_MODULE(KO_QSTR_supervisor, supervisor_module);
