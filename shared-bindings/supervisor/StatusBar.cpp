// supervisor.status_bar: the status line's switches for the console and the display terminal.
// Setting a switch to its current value does nothing; a change clears the line already
// written on that output and writes the status line again (supervisor/status_bar.h).
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/status_bar.h"

// Exposes the console and display switches of the one shared status bar object as Python
// properties. The getters read its fields directly and ignore self. The setters never write the
// fields here: they compare the wanted state with the current one and pass a change to the
// supervisor, which has output to clear and rewrite along with it.
static ko_obj_t status_bar_get_console(ko_obj_t self) {
    return ko_obj_new_bool(shared_module_supervisor_status_bar_obj.console);
}
KO_DEFINE_CONST_FUN_OBJ_1(status_bar_get_console_obj, status_bar_get_console);

static ko_obj_t status_bar_set_console(ko_obj_t self, ko_obj_t on) {
    // Reduced to a bool before the comparison, so that assigning 2 or "on" while the switch is on
    // counts as no change.
    bool enabled = ko_obj_is_true(on);
    if (enabled != shared_module_supervisor_status_bar_obj.console) {
        supervisor_status_bar_set_console(enabled);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(status_bar_set_console_obj, status_bar_set_console);

static ko_obj_t status_bar_get_display(ko_obj_t self) {
    return ko_obj_new_bool(shared_module_supervisor_status_bar_obj.display);
}
KO_DEFINE_CONST_FUN_OBJ_1(status_bar_get_display_obj, status_bar_get_display);

static ko_obj_t status_bar_set_display(ko_obj_t self, ko_obj_t on) {
    bool enabled = ko_obj_is_true(on);
    if (enabled != shared_module_supervisor_status_bar_obj.display) {
        supervisor_status_bar_set_display(enabled);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(status_bar_set_display_obj, status_bar_set_display);

// Getter, setter and no deleter: the switch can be turned off but not removed.
static const ko_obj_property_t status_bar_console_obj = {
    {&ko_type_property}, {(ko_obj_t)&status_bar_get_console_obj, (ko_obj_t)&status_bar_set_console_obj, ko_const_none}};
static const ko_obj_property_t status_bar_display_obj = {
    {&ko_type_property}, {(ko_obj_t)&status_bar_get_display_obj, (ko_obj_t)&status_bar_set_display_obj, ko_const_none}};

static const ko_rom_map_elem_t status_bar_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_console), KO_ROM_PTR(&status_bar_console_obj)},
    {KO_ROM_QSTR(KO_QSTR_display), KO_ROM_PTR(&status_bar_display_obj)},
};
KO_DEFINE_CONST_DICT(status_bar_locals_dict, status_bar_locals_table);

// As for Runtime, the accessor flag is what lets an assignment to console or display reach the
// setters.
KO_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, KO_QSTR_Status_Bar, KO_TYPE_FLAG_SPECIAL_ACCESSORS,
                         locals_dict, (ko_obj_dict_t *)&status_bar_locals_dict);
