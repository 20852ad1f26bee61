// The math module: the single-precision C math functions over Python numbers.
//
// Arguments convert with ko_obj_get_float (bool, int or float; TypeError otherwise) and
// results are floats, except ceil, floor and trunc, which give ints. Only sqrt and log check
// their domain; the other functions return what the C library gives (NaN or an infinity).
#include <cmath>
#include <cstring>

#include "py/runtime.h"

// Wraps the C library's float functions as Python functions. Four macros generate the regular
// ones, each giving a wrapper and its function object; functions with a domain check, two results
// or arithmetic of their own are written by hand. A call converts its arguments, which may raise,
// computes, and builds a new result, keeping no state between calls. The globals table at the end
// makes the function objects reachable by name.
[[noreturn]] static void math_error(void) {
    ko_raise_ValueError(KO_ERROR_TEXT("math domain error"));
}

// A one-argument function: the C function of a float, as a float.
#define MATH_FUN_1(py_name, c_name)                           \
    static ko_obj_t math_##py_name(ko_obj_t x) {                \
        return ko_obj_new_float(c_name(ko_obj_get_float(x)));   \
    }                                                           \
    KO_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name)

// The two-argument form. Both conversions sit inside one call, and C++ leaves their order open, so
// when both arguments are bad either one may be reported.
#define MATH_FUN_2(py_name, c_name)                                                 \
    static ko_obj_t math_##py_name(ko_obj_t x, ko_obj_t y) {                          \
        return ko_obj_new_float(c_name(ko_obj_get_float(x), ko_obj_get_float(y)));    \
    }                                                                                 \
    KO_DEFINE_CONST_FUN_OBJ_2(math_##py_name##_obj, math_##py_name)

// A rounding function: the C function of a float, as an int (OverflowError for an infinity,
// ValueError for NaN).
#define MATH_FUN_1_TO_INT(py_name, c_name)                                \
    static ko_obj_t math_##py_name(ko_obj_t x) {                            \
        return ko_obj_new_int_from_float(c_name(ko_obj_get_float(x)));      \
    }                                                                       \
    KO_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name)

// For the classification tests: the C result counts as true or false, so NaN and infinities are
// ordinary inputs here.
#define MATH_FUN_1_TO_BOOL(py_name, c_name)                     \
    static ko_obj_t math_##py_name(ko_obj_t x) {                  \
        return ko_obj_new_bool(c_name(ko_obj_get_float(x)));      \
    }                                                             \
    KO_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name)

static ko_obj_t math_sqrt(ko_obj_t x_in) {
    ko_float_t x = ko_obj_get_float(x_in);
    // Negative zero and NaN both fail this comparison and go on to sqrtf, which returns them as
    // they are.
    if (x < 0) {
        math_error();
    }
    return ko_obj_new_float(sqrtf(x));
}
KO_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);

MATH_FUN_2(pow, powf);
MATH_FUN_1(exp, expf);

static ko_obj_t math_log(size_t n_args, const ko_obj_t *args) {
    ko_float_t x = ko_obj_get_float(args[0]);
    // Zero is refused along with negatives, so log(0) raises instead of giving minus infinity. NaN
    // passes and comes out as NaN.
    if (x <= 0) {
        math_error();
    }
    ko_float_t l = logf(x);
    if (n_args == 1) {
        return ko_obj_new_float(l);
    }
    ko_float_t base = ko_obj_get_float(args[1]);
    // A base of 1 has logarithm 0 and would make the division below divide by zero. A valid pair
    // such as log(8, 2) gives about 2.079 / 0.693, or 3.
    if (base <= 0 || base == 1) {
        math_error();
    }
    return ko_obj_new_float(l / logf(base));
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

MATH_FUN_1(cos, cosf);
MATH_FUN_1(sin, sinf);
MATH_FUN_1(tan, tanf);
MATH_FUN_1(acos, acosf);
MATH_FUN_1(asin, asinf);
MATH_FUN_1(atan, atanf);
MATH_FUN_2(atan2, atan2f);
// The rounding happens in float before the int is made: ceil(-0.5) gives -0.0, which becomes the
// int 0.
MATH_FUN_1_TO_INT(ceil, ceilf);
MATH_FUN_2(copysign, copysignf);
MATH_FUN_1(fabs, fabsf);
MATH_FUN_1_TO_INT(floor, floorf);
// The result takes the sign of the first argument, unlike Python's % operator: fmod(-7, 3) is -1,
// while -7 % 3 is 2.
MATH_FUN_2(fmod, fmodf);

static ko_obj_t math_frexp(ko_obj_t x_in) {
    int exponent = 0;
    // The mantissa's magnitude lies in [0.5, 1) for a finite nonzero input, so 8.0 gives (0.5, 4),
    // as 0.5 * 2**4 is 8. Zero gives (0.0, 0).
    ko_float_t mantissa = frexpf(ko_obj_get_float(x_in), &exponent);
    ko_obj_t items[2] = {ko_obj_new_float(mantissa), KO_OBJ_NEW_SMALL_INT(exponent)};
    return ko_obj_new_tuple(2, items);
}
KO_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

// The exponent arrives as a float and is truncated. Any exponent beyond +-400 already moves
// every finite float to zero or infinity, so clamping there keeps the conversion defined.
static ko_obj_t math_ldexp(ko_obj_t x_in, ko_obj_t e_in) {
    ko_float_t x = ko_obj_get_float(x_in);
    ko_float_t e = ko_obj_get_float(e_in);
    // NaN must be tested first: it fails both range comparisons and would otherwise reach the int
    // cast, which is undefined for it. It counts as exponent 0, leaving x unchanged. An exponent
    // of 3.9 becomes 3, so ldexp(0.75, 3.9) is 6.0.
    int n = std::isnan(e) ? 0 : e > 400 ? 400 : e < -400 ? -400 : (int)e;
    return ko_obj_new_float(scalbnf(x, n));
}
KO_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

static ko_obj_t math_modf(ko_obj_t x_in) {
    ko_float_t int_part = 0;
    // Both parts keep the sign of the input, and the whole part stays a float: -2.5 gives (-0.5,
    // -2.0).
    ko_float_t frac_part = modff(ko_obj_get_float(x_in), &int_part);
    ko_obj_t items[2] = {ko_obj_new_float(frac_part), ko_obj_new_float(int_part)};
    return ko_obj_new_tuple(2, items);
}
KO_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

MATH_FUN_1_TO_BOOL(isfinite, std::isfinite);
MATH_FUN_1_TO_BOOL(isinf, std::isinf);
MATH_FUN_1_TO_BOOL(isnan, std::isnan);
// Rounds toward zero, so it differs from floor for negatives: -2.7 gives -2 here and -3 there.
MATH_FUN_1_TO_INT(trunc, truncf);

static ko_obj_t math_radians(ko_obj_t x) {
    // The factor is pi / 180 in single precision, so 180 gives about 3.14159.
    return ko_obj_new_float(ko_obj_get_float(x) * 0.017453292f);
}
KO_DEFINE_CONST_FUN_OBJ_1(math_radians_obj, math_radians);

static ko_obj_t math_degrees(ko_obj_t x) {
    // The factor is about 180 / pi, the inverse of the one in math_radians.
    return ko_obj_new_float(ko_obj_get_float(x) * 57.295776f);
}
KO_DEFINE_CONST_FUN_OBJ_1(math_degrees_obj, math_degrees);

// The macros only define function objects, so a new function also needs its entry here before
// Python code can find it in the module.
static const ko_rom_map_elem_t math_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_math)},
    {KO_ROM_QSTR(KO_QSTR_e), KO_ROM_FLOAT_BITS(0x402df854)},   // 2.7182817f
    {KO_ROM_QSTR(KO_QSTR_pi), KO_ROM_FLOAT_BITS(0x40490fdb)},  // 3.1415927f
    {KO_ROM_QSTR(KO_QSTR_sqrt), KO_ROM_PTR(&math_sqrt_obj)},
    {KO_ROM_QSTR(KO_QSTR_pow), KO_ROM_PTR(&math_pow_obj)},
    {KO_ROM_QSTR(KO_QSTR_exp), KO_ROM_PTR(&math_exp_obj)},
    {KO_ROM_QSTR(KO_QSTR_log), KO_ROM_PTR(&math_log_obj)},
    {KO_ROM_QSTR(KO_QSTR_cos), KO_ROM_PTR(&math_cos_obj)},
    {KO_ROM_QSTR(KO_QSTR_sin), KO_ROM_PTR(&math_sin_obj)},
    {KO_ROM_QSTR(KO_QSTR_tan), KO_ROM_PTR(&math_tan_obj)},
    {KO_ROM_QSTR(KO_QSTR_acos), KO_ROM_PTR(&math_acos_obj)},
    {KO_ROM_QSTR(KO_QSTR_asin), KO_ROM_PTR(&math_asin_obj)},
    {KO_ROM_QSTR(KO_QSTR_atan), KO_ROM_PTR(&math_atan_obj)},
    {KO_ROM_QSTR(KO_QSTR_atan2), KO_ROM_PTR(&math_atan2_obj)},
    {KO_ROM_QSTR(KO_QSTR_ceil), KO_ROM_PTR(&math_ceil_obj)},
    {KO_ROM_QSTR(KO_QSTR_copysign), KO_ROM_PTR(&math_copysign_obj)},
    {KO_ROM_QSTR(KO_QSTR_fabs), KO_ROM_PTR(&math_fabs_obj)},
    {KO_ROM_QSTR(KO_QSTR_floor), KO_ROM_PTR(&math_floor_obj)},
    {KO_ROM_QSTR(KO_QSTR_fmod), KO_ROM_PTR(&math_fmod_obj)},
    {KO_ROM_QSTR(KO_QSTR_frexp), KO_ROM_PTR(&math_frexp_obj)},
    {KO_ROM_QSTR(KO_QSTR_ldexp), KO_ROM_PTR(&math_ldexp_obj)},
    {KO_ROM_QSTR(KO_QSTR_modf), KO_ROM_PTR(&math_modf_obj)},
    {KO_ROM_QSTR(KO_QSTR_isfinite), KO_ROM_PTR(&math_isfinite_obj)},
    {KO_ROM_QSTR(KO_QSTR_isinf), KO_ROM_PTR(&math_isinf_obj)},
    {KO_ROM_QSTR(KO_QSTR_isnan), KO_ROM_PTR(&math_isnan_obj)},
    {KO_ROM_QSTR(KO_QSTR_trunc), KO_ROM_PTR(&math_trunc_obj)},
    {KO_ROM_QSTR(KO_QSTR_radians), KO_ROM_PTR(&math_radians_obj)},
    {KO_ROM_QSTR(KO_QSTR_degrees), KO_ROM_PTR(&math_degrees_obj)},
};
KO_DEFINE_CONST_DICT(math_module_globals, math_module_globals_table);

KO_DEFINE_CONST_MODULE(math_module, &math_module_globals);
KO_REGISTER_MODULE(KO_QSTR_math, math_module);
