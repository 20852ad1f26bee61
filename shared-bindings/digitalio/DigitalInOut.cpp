// digitalio.DigitalInOut (shared-bindings/digitalio/DigitalInOut.h): argument checks and
// the rules of direction over the native layer.
//
// Every method and property first checks that `self` is a DigitalInOut (or the native part
// of an instance of a subclass) that is not deinitialised.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "py/argcheck.h"
#include "py/objtype.h"
#include "py/port_heap.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"

// The record behind `self_in`, deinitialised or not; TypeError for another object.
static digitalio_digitalinout_obj_t *native_of(ko_obj_t self_in) {
    // An object of exactly this type is itself the record. For an instance of a subclass, the
    // record is the native object held inside it.
    ko_obj_t native = ko_obj_is_type(self_in, &digitalio_digitalinout_type)
                          ? self_in
                          : ko_obj_subclass_native(self_in, &digitalio_digitalinout_type);
    if (native == KO_OBJ_NULL) {
        // Called for the TypeError it raises: the type test above has already failed for this
        // object, so a null record does not get as far as the cast.
        ko_arg_validate_type(self_in, &digitalio_digitalinout_type, KO_QSTR_self);
    }
    return (digitalio_digitalinout_obj_t *)KO_OBJ_TO_PTR(native);
}

// The entry check for everything that uses the pin. Only deinit goes to native_of directly, since
// it must also accept an object that is already deinitialised.
static digitalio_digitalinout_obj_t *get_self(ko_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = native_of(self_in);
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Pull.UP, Pull.DOWN or None as a pull; TypeError naming "pull" for anything else.
static digitalio_pull_t validate_pull(ko_obj_t pull_obj) {
    // The pulls are compared by identity, which works because each one is a single constant
    // object.
    if (pull_obj == KO_OBJ_FROM_PTR((void *)&digitalio_pull_up_obj)) {
        return PULL_UP;
    }
    if (pull_obj == KO_OBJ_FROM_PTR((void *)&digitalio_pull_down_obj)) {
        return PULL_DOWN;
    }
    if (pull_obj != ko_const_none) {
        // For pull=5 the message reads "pull must be of type Pull or None, not int".
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), (qstr)KO_QSTR_pull,
                                (qstr)KO_QSTR_Pull, (qstr)KO_QSTR_None, (qstr)ko_obj_get_type(pull_obj)->name);
    }
    return PULL_NONE;
}

// DriveMode.OPEN_DRAIN selects open drain; any other object means push-pull.
static digitalio_drive_mode_t drive_mode_of(ko_obj_t drive_mode_obj) {
    return drive_mode_obj == KO_OBJ_FROM_PTR((void *)&digitalio_drive_mode_open_drain_obj) ? DRIVE_MODE_OPEN_DRAIN
                                                                                           : DRIVE_MODE_PUSH_PULL;
}

// Turns a native result into an exception. Only these two results raise; any other,
// DIGITALINOUT_OK included, returns normally.
static void check_result(digitalinout_result_t result) {
    if (result == DIGITALINOUT_PIN_BUSY) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q in use"), (qstr)KO_QSTR_Pin);
    }
    if (result == DIGITALINOUT_INVALID_PULL) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), (qstr)KO_QSTR_pull);
    }
}

static ko_obj_t digitalinout_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    (void)type;
    // Exactly one positional argument, the pin, and no keywords.
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    // The pin is checked before the allocation, so a pin already in use raises without an object
    // being made.
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0], KO_QSTR_pin);
    // The record gets the base type whatever type was asked for. That is what native_of looks for,
    // either directly or inside an instance of a subclass.
    digitalio_digitalinout_obj_t *self = ko_obj_malloc(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
    // A port that is not ready leaves an input that reads low; the result is not raised.
    common_hal_digitalio_digitalinout_construct(self, pin);
    return KO_OBJ_FROM_PTR(self);
}

static ko_obj_t digitalinout_deinit(ko_obj_t self_in) {
    // native_of skips the deinitialised check, so a second deinit, or leaving a with block after
    // an explicit deinit, does not raise here.
    common_hal_digitalio_digitalinout_deinit(native_of(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(digitalinout_deinit_obj, digitalinout_deinit);

static ko_obj_t digitalinout_enter(ko_obj_t self_in) {
    // Called only for its check, so that entering a with block on a deinitialised object raises at
    // once.
    get_self(self_in);
    // Returns the object as given, not the native record, so the name bound by "as" is still the
    // subclass instance.
    return self_in;
}
KO_DEFINE_CONST_FUN_OBJ_1(digitalinout_enter_obj, digitalinout_enter);

static ko_obj_t digitalinout_exit(size_t n_args, const ko_obj_t *args) {
    (void)n_args;
    // The None returned by deinit counts as false, so an exception raised in the with body carries
    // on.
    return digitalinout_deinit(args[0]);
}
// The four arguments are self and the exception type, value and traceback that Python passes to
// __exit__.
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(digitalinout_exit_obj, 4, 4, digitalinout_exit);

static ko_obj_t digitalinout_switch_to_output(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_value, ARG_drive_mode };
    // The order must match the enum, which indexes the parsed values. Called without arguments,
    // the method asks for a low, push-pull output.
    static const ko_arg_t allowed[] = {
        {KO_QSTR_value, KO_ARG_BOOL, {.u_bool = false}},
        {KO_QSTR_drive_mode, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_PTR(&digitalio_drive_mode_push_pull_obj)}},
    };
    // self is checked before the arguments are parsed, so a deinitialised object is reported ahead
    // of a bad argument.
    digitalio_digitalinout_obj_t *self = get_self(pos_args[0]);
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed)];
    // Self is skipped here: switch_to_output(True) arrives with n_args 2, and the parser sees one
    // positional argument, value.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, KO_ARRAY_SIZE(allowed), allowed, vals);
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, vals[ARG_value].u_bool,
                                                                    drive_mode_of(vals[ARG_drive_mode].u_obj)));
    return ko_const_none;
}
// The minimum of 1 counts self alone; both other arguments are optional.
KO_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_output_obj, 1, digitalinout_switch_to_output);

static ko_obj_t digitalinout_switch_to_input(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_pull };
    static const ko_arg_t allowed[] = {
        {KO_QSTR_pull, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
    };
    digitalio_digitalinout_obj_t *self = get_self(pos_args[0]);
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, KO_ARRAY_SIZE(allowed), allowed, vals);
    // validate_pull runs before the native call, so a wrong pull raises TypeError while the pin is
    // still as it was.
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, validate_pull(vals[ARG_pull].u_obj)));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_input_obj, 1, digitalinout_switch_to_input);

// ---------------------------------------------------------------------------
// Properties

static ko_obj_t digitalinout_get_direction(ko_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = get_self(self_in);
    bool output = common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT;
    // Returns the same constant objects that the setter compares against, so a direction that was
    // read can be assigned back and tested with "is".
    return KO_OBJ_FROM_PTR(output ? (void *)&digitalio_direction_output_obj : (void *)&digitalio_direction_input_obj);
}
KO_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_direction_obj, digitalinout_get_direction);

// Assigning a direction is the same as calling the matching switch method with its defaults. The
// current direction is not looked at, so assigning OUTPUT to an output that is already high asks
// for low again.
static ko_obj_t digitalinout_set_direction(ko_obj_t self_in, ko_obj_t value) {
    digitalio_digitalinout_obj_t *self = get_self(self_in);
    if (value == KO_OBJ_FROM_PTR((void *)&digitalio_direction_input_obj)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
    } else if (value == KO_OBJ_FROM_PTR((void *)&digitalio_direction_output_obj)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
    } else {
        // Directions are matched by identity, so True, 1 or a string ends up here even if it looks
        // like a direction.
        ko_arg_error_invalid(KO_QSTR_direction);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_direction_obj, digitalinout_set_direction);
KO_PROPERTY_GETSET(digitalinout_direction_obj, &digitalinout_get_direction_obj, &digitalinout_set_direction_obj);

static ko_obj_t digitalinout_get_value(ko_obj_t self_in) {
    // Reading is allowed in both directions; only setting the value depends on the direction.
    return ko_obj_new_bool(common_hal_digitalio_digitalinout_get_value(get_self(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_value_obj, digitalinout_get_value);

static ko_obj_t digitalinout_set_value(ko_obj_t self_in, ko_obj_t value) {
    digitalio_digitalinout_obj_t *self = get_self(self_in);
    // An input is refused before the new value is looked at, so the native setter is called for
    // outputs only.
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        ko_raise_AttributeError(KO_ERROR_TEXT("Cannot set value when direction is input."));
    }
    // Any object is accepted by its truth value: 0, None and an empty string set the pin low, 5
    // sets it high.
    common_hal_digitalio_digitalinout_set_value(self, ko_obj_is_true(value));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_value_obj, digitalinout_set_value);
KO_PROPERTY_GETSET(digitalinout_value_obj, &digitalinout_get_value_obj, &digitalinout_set_value_obj);

// The object as an output, else AttributeError "Drive mode not used when direction is input.".
static digitalio_digitalinout_obj_t *get_output(ko_obj_t self_in) {
    // get_self comes first, so a deinitialised object gives that error and its direction is not
    // asked for. The getter and the setter of drive_mode both rely on this order.
    digitalio_digitalinout_obj_t *self = get_self(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        ko_raise_AttributeError(KO_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    return self;
}

static ko_obj_t digitalinout_get_drive_mode(ko_obj_t self_in) {
    bool open_drain = common_hal_digitalio_digitalinout_get_drive_mode(get_output(self_in)) == DRIVE_MODE_OPEN_DRAIN;
    return KO_OBJ_FROM_PTR(open_drain ? (void *)&digitalio_drive_mode_open_drain_obj
                                      : (void *)&digitalio_drive_mode_push_pull_obj);
}
KO_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_drive_mode_obj, digitalinout_get_drive_mode);

static ko_obj_t digitalinout_set_drive_mode(ko_obj_t self_in, ko_obj_t value) {
    // drive_mode_of does not raise, so the errors to expect here are those of get_output and of
    // the native result.
    check_result(common_hal_digitalio_digitalinout_set_drive_mode(get_output(self_in), drive_mode_of(value)));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_drive_mode_obj, digitalinout_set_drive_mode);
KO_PROPERTY_GETSET(digitalinout_drive_mode_obj, &digitalinout_get_drive_mode_obj, &digitalinout_set_drive_mode_obj);

// The object as an input, else AttributeError "Pull not used when direction is output.".
static digitalio_digitalinout_obj_t *get_input(ko_obj_t self_in) {
    // The counterpart of get_output, used by both accessors of pull: a pull is available only
    // while the pin is an input.
    digitalio_digitalinout_obj_t *self = get_self(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        ko_raise_AttributeError(KO_ERROR_TEXT("Pull not used when direction is output."));
    }
    return self;
}

static ko_obj_t digitalinout_get_pull(ko_obj_t self_in) {
    switch (common_hal_digitalio_digitalinout_get_pull(get_input(self_in))) {
        case PULL_UP:
            return KO_OBJ_FROM_PTR((void *)&digitalio_pull_up_obj);
        case PULL_DOWN:
            return KO_OBJ_FROM_PTR((void *)&digitalio_pull_down_obj);
        // PULL_NONE is reported as None, which validate_pull accepts, so a pull that was read can
        // be assigned back.
        default:
            return ko_const_none;
    }
}
KO_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_pull_obj, digitalinout_get_pull);

static ko_obj_t digitalinout_set_pull(ko_obj_t self_in, ko_obj_t value) {
    // The direction is checked before the value, so on an output even an invalid pull gives the
    // AttributeError rather than the TypeError.
    digitalio_digitalinout_obj_t *self = get_input(self_in);
    check_result(common_hal_digitalio_digitalinout_set_pull(self, validate_pull(value)));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_pull_obj, digitalinout_set_pull);
KO_PROPERTY_GETSET(digitalinout_pull_obj, &digitalinout_get_pull_obj, &digitalinout_set_pull_obj);

static const ko_rom_map_elem_t digitalinout_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&digitalinout_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&digitalinout_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&digitalinout_exit_obj)},
    {KO_ROM_QSTR(KO_QSTR_switch_to_output), KO_ROM_PTR(&digitalinout_switch_to_output_obj)},
    {KO_ROM_QSTR(KO_QSTR_switch_to_input), KO_ROM_PTR(&digitalinout_switch_to_input_obj)},
    {KO_ROM_QSTR(KO_QSTR_direction), KO_ROM_PTR(&digitalinout_direction_obj)},
    {KO_ROM_QSTR(KO_QSTR_value), KO_ROM_PTR(&digitalinout_value_obj)},
    {KO_ROM_QSTR(KO_QSTR_drive_mode), KO_ROM_PTR(&digitalinout_drive_mode_obj)},
    {KO_ROM_QSTR(KO_QSTR_pull), KO_ROM_PTR(&digitalinout_pull_obj)},
};
KO_DEFINE_CONST_DICT(digitalinout_locals_dict, digitalinout_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, KO_QSTR_DigitalInOut, KO_TYPE_FLAG_SPECIAL_ACCESSORS, make_new,
                         digitalinout_make_new, locals_dict, (ko_obj_dict_t *)&digitalinout_locals_dict);

// ---------------------------------------------------------------------------
// Control lines of drivers

ko_obj_t digitalinout_protocol_from_pin(ko_obj_t pin_obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin) {
    *owns_pin = false;
    // With None allowed, the caller gets None back and owns_pin stays false, so there is nothing
    // for it to release.
    if (allow_none && pin_obj == ko_const_none) {
        return ko_const_none;
    }
    // Only a pin object is accepted, so a ready-made DigitalInOut is refused as well. For an int
    // the message reads "'int' object does not support 'DigitalInOut'".
    if (!ko_obj_is_type(pin_obj, &mcu_pin_type)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object does not support '%q'"),
                                (qstr)ko_obj_get_type(pin_obj)->name, (qstr)KO_QSTR_DigitalInOut);
    }
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(pin_obj, arg_name);
    digitalio_digitalinout_obj_t *self;
    // The caller chooses where the record lives. A block from port_malloc has to be given back
    // with port_free, while one from ko_obj_malloc is left to the collector.
    if (use_port_allocation) {
        self = (digitalio_digitalinout_obj_t *)port_malloc(sizeof(digitalio_digitalinout_obj_t), false);
        // This allocator reports failure by returning NULL, so the MemoryError has to be raised
        // here. owns_pin is still false at this point.
        if (self == nullptr) {
            ko_raise_msg(&ko_type_MemoryError, nullptr);
        }
        *self = digitalio_digitalinout_obj_t{};
        // ko_obj_malloc is given the type, but a port_malloc block is not. Without this line the
        // type checks in native_of would not recognise the object.
        self->base.type = &digitalio_digitalinout_type;
    } else {
        self = ko_obj_malloc(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
    }
    *owns_pin = true;
    // Unlike the Python constructor, which ignores the result, this treats anything but
    // DIGITALINOUT_OK as a failure, since a driver needs a working line.
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        *owns_pin = false;
        // The raise below does not return, so ownership is withdrawn and the port block freed
        // first; nobody else holds a pointer to it.
        if (use_port_allocation) {
            port_free(self);
        }
        // The message names the driver's own parameter: with arg_name cs it reads "cs init
        // failed".
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q init failed"), arg_name);
    }
    return KO_OBJ_FROM_PTR(self);
}
