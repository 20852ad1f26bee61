// microcontroller.Pin (shared-bindings/microcontroller/Pin.h).
//
// A pin prints as its first name in the board module (board.PWM for P1_01, which the board
// also calls LED), else as microcontroller.pin.<chip name>: the board's table is searched in
// its order, duplicates included, so the name printed is stable and the board's own.
#include "shared-bindings/microcontroller/Pin.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/board/__init__.h"

// The key of the first entry of `dict` whose value is `pin`, or 0.
static qstr find_in(const ko_obj_dict_t *dict, const mcu_pin_obj_t *pin) {
    const ko_map_t *map = &dict->map;
    for (size_t i = 0; i < map->used; i++) {
        if (map->table[i].value == KO_OBJ_FROM_PTR((void *)pin)) {
            return KO_OBJ_QSTR_VALUE(map->table[i].key);
        }
    }
    return 0;
}

qstr mcu_pin_name(const mcu_pin_obj_t *pin) {
    qstr name = find_in(&board_module_globals, pin);
    return name != 0 ? name : find_in(&mcu_pin_globals, pin);
}

static void mcu_pin_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    const mcu_pin_obj_t *self = (const mcu_pin_obj_t *)KO_OBJ_TO_PTR(self_in);
    qstr name = find_in(&board_module_globals, self);
    if (name != 0) {
        ko_printf(print, "%q.%q", (qstr)KO_QSTR_board, name);
    } else {
        ko_printf(print, "%q.%q.%q", (qstr)KO_QSTR_microcontroller, (qstr)KO_QSTR_pin, find_in(&mcu_pin_globals, self));
    }
}

KO_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, KO_QSTR_Pin, KO_TYPE_FLAG_NONE, print, mcu_pin_print);

const mcu_pin_obj_t *validate_obj_is_pin(ko_obj_t obj, qstr arg_name) {
    return (const mcu_pin_obj_t *)KO_OBJ_TO_PTR(ko_arg_validate_type(obj, &mcu_pin_type, arg_name));
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    if (pin != nullptr && !common_hal_mcu_pin_is_free(pin)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q in use"), mcu_pin_name(pin));
    }
}

const mcu_pin_obj_t *validate_obj_is_free_pin(ko_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ko_obj_t obj, qstr arg_name) {
    if (obj == ko_const_none) {
        return nullptr;
    }
    return validate_obj_is_free_pin(obj, arg_name);
}
