// The warnings module: warn(message, category=Warning) and simplefilter(action) with the
// actions "error", "ignore" and "always".
#include <cstring>

#include "py/runtime.h"
#include "shared-bindings/warnings/__init__.h"

// Checks the arguments of Python's warning calls and passes them on to the common_hal functions.
// simplefilter turns an action name into a filter setting, and a later warn is treated according
// to it; the setting itself is kept outside this code.
static ko_obj_t warnings_warn(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    enum { ARG_message, ARG_category };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_message, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_category, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_PTR(&ko_type_Warning)}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ko_obj_t category = vals[ARG_category].u_obj;
    // The order matters: the subclass test needs a type object, so anything else must be caught
    // first. Passing 5 fails the first test and ValueError the second, both with the same
    // TypeError.
    if (!ko_obj_is_type(category, &ko_type_type) ||
        !ko_obj_is_subclass_fast(category, KO_OBJ_FROM_PTR((void *)&ko_type_Warning))) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be a subclass of %q"), KO_QSTR_category, KO_QSTR_Warning);
    }
    // Checked after the category, so when both arguments are wrong the error names the category.
    ko_arg_validate_type(vals[ARG_message].u_obj, &ko_type_str, KO_QSTR_message);
    // Does not return when the filter is WARNINGS_ERROR, as the warning is then raised from here.
    common_hal_warnings_warn(vals[ARG_message].u_obj, category);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 1, warnings_warn);

static ko_obj_t warnings_simplefilter(ko_obj_t action_in) {
    const char *action = ko_obj_str_get_str(action_in);
    // Names are compared exactly, including case, so "Error" is refused.
    if (strcmp(action, "error") == 0) {
        common_hal_warnings_simplefilter(WARNINGS_ERROR);
    } else if (strcmp(action, "ignore") == 0) {
        common_hal_warnings_simplefilter(WARNINGS_IGNORE);
    } else if (strcmp(action, "always") == 0) {
        common_hal_warnings_simplefilter(WARNINGS_ALWAYS);
    } else {
        // Reached before any setting is made, so an unknown name leaves the earlier filter in
        // force. "default" ends here too, although WARNINGS_DEFAULT exists.
        ko_raise_ValueError(nullptr);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

static const ko_rom_map_elem_t warnings_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_warnings)},
    {KO_ROM_QSTR(KO_QSTR_warn), KO_ROM_PTR(&warnings_warn_obj)},
    {KO_ROM_QSTR(KO_QSTR_simplefilter), KO_ROM_PTR(&warnings_simplefilter_obj)},
};
KO_DEFINE_CONST_DICT(warnings_module_globals, warnings_module_globals_table);

KO_DEFINE_CONST_MODULE(warnings_module, &warnings_module_globals);
KO_REGISTER_MODULE(KO_QSTR_warnings, warnings_module);
