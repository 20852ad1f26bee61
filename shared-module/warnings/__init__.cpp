// The warnings filter and its actions (see shared-bindings/warnings/__init__.h).
#include "py/nlr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-bindings/warnings/__init__.h"

static warnings_action_t current_action(void) {
    ko_obj_t action = KO_STATE_THREAD(warnings_action);
    // The slot is null until a filter is set, which counts as the default action; afterwards it
    // holds the action as a small integer.
    return action == KO_OBJ_NULL ? WARNINGS_DEFAULT : (warnings_action_t)KO_OBJ_SMALL_INT_VALUE(action);
}

void common_hal_warnings_simplefilter(warnings_action_t action) {
    KO_STATE_THREAD(warnings_action) = KO_OBJ_NEW_SMALL_INT(action);
}

void common_hal_warnings_warn(ko_obj_t message, ko_obj_t category) {
    switch (current_action()) {
        case WARNINGS_IGNORE:
            return;
        case WARNINGS_ERROR:
            // The category is called with the message to build the exception, and nlr_raise does
            // not return, so control cannot run on into the printing case.
            nlr_raise(ko_call_function_1(category, message));
        // Every other action prints on each call, since no record of earlier warnings is kept.
        default: {
            const ko_obj_type_t *type = (const ko_obj_type_t *)KO_OBJ_TO_PTR(category);
            size_t len;
            const char *text = ko_obj_str_get_data(message, &len);
            ko_printf(&ko_plat_print, "%q: ", (qstr)type->name);
            ko_print_strn(&ko_plat_print, text, len, 0, ' ', 0);
            ko_print_str(&ko_plat_print, "\n");
            return;
        }
    }
}
