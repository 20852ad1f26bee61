// The random module: argument checks over the generator of shared-module/random.
#include "shared-bindings/random/__init__.h"

#include "py/runtime.h"

// Converts Python arguments, rejects ranges the generator cannot draw from and wraps each raw
// result as an object. randrange, randint and choice all end in shared_modules_random_randrange,
// the last two with a step of 1. That function needs a range holding at least one value, so the
// checks here have to come before the call. The generator state is shared, so a draw through one
// function moves the sequence seen by the others, and seed restarts it for all.
static ko_obj_t random_seed(ko_obj_t seed_in) {
    shared_modules_random_seed((ko_uint_t)ko_obj_get_int_truncated(seed_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(random_seed_obj, random_seed);

static ko_obj_t random_getrandbits(ko_obj_t n_in) {
    ko_int_t n = ko_obj_get_int(n_in);
    if (n < 0 || n > 32) {
        ko_raise_msg(&ko_type_ValueError, nullptr);
    }
    // The native draw takes 1 to 32 bits, so zero bits are answered here, without advancing the
    // generator.
    if (n == 0) {
        return KO_OBJ_NEW_SMALL_INT(0);
    }
    // With n = 32 the top bit may be set; the unsigned constructor keeps such a value positive.
    return ko_obj_new_int_from_uint(shared_modules_random_getrandbits((uint8_t)n));
}
KO_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

static ko_obj_t random_randrange(size_t n_args, const ko_obj_t *args) {
    ko_int_t start = 0;
    ko_int_t stop;
    ko_int_t step = 1;
    if (n_args == 1) {
        stop = ko_obj_get_int(args[0]);
    } else {
        start = ko_obj_get_int(args[0]);
        stop = ko_obj_get_int(args[1]);
    }
    if (n_args < 3) {
        if (start >= stop) {
            ko_raise_ValueError(KO_ERROR_TEXT("stop not reachable from start"));
        }
    } else {
        step = ko_obj_get_int(args[2]);
        if (step == 0) {
            ko_raise_ValueError_varg(KO_ERROR_TEXT("%q step cannot be zero"), (qstr)KO_QSTR_randrange);
        }
        // Widened before subtracting, because the distance between two words may not fit in one
        // word.
        long long span = (long long)stop - start;
        // The number of values, rounded up in the direction of the step: 0, 10, 3 gives (10 + 2) /
        // 3 = 4 (0, 3, 6, 9), and 10, 0, -3 gives (-10 - 2) / -3 = 4 (10, 7, 4, 1). A step leading
        // away from stop gives zero or less: 5, 0, 2 gives -4 / 2 = -2. The count serves only this
        // check.
        long long count = step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
        if (count <= 0) {
            ko_raise_ValueError(KO_ERROR_TEXT("invalid step"));
        }
    }
    return ko_obj_new_int_from_ll(shared_modules_random_randrange(start, stop, step));
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

static ko_obj_t random_randint(ko_obj_t a_in, ko_obj_t b_in) {
    ko_int_t a = ko_obj_get_int(a_in);
    ko_int_t b = ko_obj_get_int(b_in);
    if (b < a) {
        ko_raise_msg(&ko_type_ValueError, nullptr);
    }
    // b itself can be drawn, so stop is b + 1: randint(1, 6) draws from 1 up to but excluding 7.
    // The cast comes before the addition so that the largest b does not overflow.
    return ko_obj_new_int_from_ll(shared_modules_random_randrange(a, (long long)b + 1, 1));
}
KO_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

static ko_obj_t random_choice(ko_obj_t seq) {
    ko_int_t len = ko_obj_get_int(ko_obj_len(seq));
    if (len == 0) {
        ko_raise_IndexError(KO_ERROR_TEXT("empty sequence"));
    }
    ko_obj_t index = ko_obj_new_int_from_ll(shared_modules_random_randrange(0, len, 1));
    // The sentinel asks subscription for a load, not a store, so whatever has a length and takes
    // integer subscripts works here.
    return ko_obj_subscr(seq, index, KO_OBJ_SENTINEL);
}
KO_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

static ko_obj_t random_random(void) {
    return ko_obj_new_float(shared_modules_random_random());
}
KO_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

static ko_obj_t random_uniform(ko_obj_t a_in, ko_obj_t b_in) {
    return ko_obj_new_float(shared_modules_random_uniform(ko_obj_get_float(a_in), ko_obj_get_float(b_in)));
}
KO_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

static const ko_rom_map_elem_t random_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_random)},
    {KO_ROM_QSTR(KO_QSTR_seed), KO_ROM_PTR(&random_seed_obj)},
    {KO_ROM_QSTR(KO_QSTR_getrandbits), KO_ROM_PTR(&random_getrandbits_obj)},
    {KO_ROM_QSTR(KO_QSTR_randrange), KO_ROM_PTR(&random_randrange_obj)},
    {KO_ROM_QSTR(KO_QSTR_randint), KO_ROM_PTR(&random_randint_obj)},
    {KO_ROM_QSTR(KO_QSTR_choice), KO_ROM_PTR(&random_choice_obj)},
    {KO_ROM_QSTR(KO_QSTR_random), KO_ROM_PTR(&random_random_obj)},
    {KO_ROM_QSTR(KO_QSTR_uniform), KO_ROM_PTR(&random_uniform_obj)},
};
KO_DEFINE_CONST_DICT(random_module_globals, random_module_globals_table);

KO_DEFINE_CONST_MODULE(random_module, &random_module_globals);
KO_REGISTER_MODULE(KO_QSTR_random, random_module);
