// The float type. Floats are single precision and live in the value word (py/obj.h), so
// no float operation allocates. Mixed operations with ints convert the int; a complex
// operand turns the operation into complex arithmetic.

#include <cmath>
#include <cstring>

#include "py/formatfloat.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

// The tests run from text to number: a string, then a readable buffer, then a float, and only what
// is left goes to ko_obj_get_float. With no argument the result is 0.0.
static ko_obj_t float_make_new(const ko_obj_type_t *type_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return ko_obj_new_float(0);
    }
    ko_obj_t x = args[0];
    if (ko_obj_is_str(x)) {
        size_t len;
        const char *s = ko_obj_str_get_data(x, &len);
        return ko_parse_num_decimal(s, len, false, false, nullptr);
    }
    ko_buffer_info_t bufinfo;
    // The bytes are parsed as decimal text, not reinterpreted as a binary float, so b"1.5" gives
    // the same result as the string "1.5".
    if (ko_get_buffer(x, &bufinfo, KO_BUFFER_READ)) {
        return ko_parse_num_decimal((const char *)bufinfo.buf, bufinfo.len, false, false, nullptr);
    }
    if (ko_obj_is_float(x)) {
        return x;
    }
    return ko_obj_new_float(ko_obj_get_float(x));
}

static void float_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    ko_float_t f = ko_obj_float_get(o_in);
    if (kind == PRINT_JSON && !std::isfinite(f)) {
        // JSON has no spelling for these; use the one JavaScript and Python readers accept.
        ko_print_str(print, std::isnan(f) ? "NaN" : f < 0 ? "-Infinity" : "Infinity");
        return;
    }
    // Outside JSON, NaN and the infinities also come through this formatter.
    ko_print_float(print, f, 'g', PF_FLAG_ALWAYS_DECIMAL, '\0', 0, KO_FLOAT_REPR_PREC);
}

// Truncation toward zero to a 32-bit integer, saturating; NaN gives 0. Used for hashing.
static ko_int_t float_hash_int(ko_float_t f) {
    // NaN must leave first: it fails every comparison below and would reach the final cast, which
    // is undefined for it.
    if (std::isnan(f)) {
        return 0;
    }
    // Infinities cannot go through the range branch, because fmod of an infinity is NaN.
    if (std::isinf(f)) {
        return f > 0 ? INT32_MAX : INT32_MIN;
    }
    // Both bounds are exact in single precision, while INT32_MAX is not. -2147483648.0 takes this
    // branch too and still comes out as INT32_MIN.
    if (f >= 2147483648.0f || f <= -2147483648.0f) {
        // An integral value beyond a word hashes as the int of that value does: its low 32
        // bits in two's complement (fmod is exact).
        ko_uint_t low = (ko_uint_t)std::fmod(std::fabs((double)f), 4294967296.0);
        // Negation is done unsigned so that it wraps. 3000000000.0 gives the word 3000000000,
        // which reads as -1294967296 when signed; -3000000000.0 gives 1294967296.
        return (ko_int_t)(f < 0 ? (ko_uint_t)0 - low : low);
    }
    return (ko_int_t)f;
}

static ko_obj_t float_unary_op(ko_unary_op_t op, ko_obj_t o_in) {
    ko_float_t f = ko_obj_float_get(o_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            // NaN differs from zero and so is true; -0.0 equals zero and is false.
            return ko_obj_new_bool(f != 0);
        case KO_UNARY_OP_HASH:
            // The fraction is dropped, so 2.0 and 2.5 both hash as 2 and equality has to tell them
            // apart.
            return KO_OBJ_NEW_SMALL_INT(float_hash_int(f));
        case KO_UNARY_OP_POSITIVE:
        case KO_UNARY_OP_FLOAT_MAYBE:
            return o_in;
        case KO_UNARY_OP_NEGATIVE:
            return ko_obj_new_float(-f);
        case KO_UNARY_OP_ABS:
            // The sign bit is tested instead of f < 0 so that -0.0 becomes 0.0.
            return std::signbit(f) ? ko_obj_new_float(-f) : o_in;
        default:
            return KO_OBJ_NULL;
    }
}

// Converts a float, int or bool operand. Any other type returns false with *value untouched and
// nothing raised, which lets the caller decline the operation.
bool ko_obj_float_operand(ko_obj_t o, ko_float_t *value) {
    if (ko_obj_is_float(o)) {
        *value = ko_obj_float_get(o);
    } else if (ko_obj_is_int(o)) {
        *value = ko_obj_int_as_float_impl(o);
    } else if (ko_obj_is_bool(o)) {
        *value = o == ko_const_true ? 1.0f : 0.0f;
    } else {
        return false;
    }
    return true;
}

// Floor division and modulo with Python's signs: the remainder takes the divisor's sign.
static void float_divmod(ko_float_t x, ko_float_t y, ko_float_t *quo, ko_float_t *rem) {
    // fmodf gives a remainder with the sign of x, so x - mod is a multiple of y. For -7 and 2, mod
    // is -1 and div is -3; the signs differ, so they become 1 and -4.
    ko_float_t mod = fmodf(x, y);
    ko_float_t div = (x - mod) / y;
    if (mod == 0) {
        // A zero remainder also takes the divisor's sign: 6.0 modulo -3.0 gives -0.0.
        mod = copysignf(0, y);
    } else if ((mod < 0) != (y < 0)) {
        mod += y;
        div -= 1;
    }
    ko_float_t floordiv;
    if (div == 0) {
        // A zero quotient takes the sign of the true quotient, so -0.0 // 2.0 stays -0.0.
        floordiv = copysignf(0, x / y);
    } else {
        floordiv = floorf(div);
        // Rounding in the division can leave div just under the intended integer. A div of
        // 2.9999998 floors to 2, and the gap above one half moves it back to 3.
        if (div - floordiv > 0.5f) {
            floordiv += 1;
        }
    }
    *quo = floordiv;
    *rem = mod;
}

// Takes the float operand as a plain value and the other as an object. KO_OBJ_NULL means that the
// operand type or the operator is not handled here.
ko_obj_t ko_obj_float_binary_op(ko_binary_op_t op, ko_float_t lhs_val, ko_obj_t rhs_in) {
    // Complex is tested first because ko_obj_float_operand refuses it. The operator is passed on
    // as received, possibly still reflected.
    if (ko_obj_is_type(rhs_in, &ko_type_complex)) {
        return ko_obj_complex_binary_op(op, lhs_val, 0, rhs_in);
    }
    ko_float_t rhs_val;
    if (!ko_obj_float_operand(rhs_in, &rhs_val)) {
        return KO_OBJ_NULL;
    }
    // For 10 - 2.5 arriving reflected, lhs_val is 2.5 and rhs_val is 10; the swap restores the
    // written order. It must precede ko_binary_op_plain, after which the reflection is no longer
    // known.
    if (ko_binary_op_is_reflected(op)) {
        // The float was the right operand.
        ko_float_t t = lhs_val;
        lhs_val = rhs_val;
        rhs_val = t;
    }
    op = ko_binary_op_plain(op);
    // The range test and the table index both rely on the six comparisons coming first in the
    // operator enumeration, in the order less, more, equal, less-equal, more-equal, not-equal.
    if (op <= KO_BINARY_OP_NOT_EQUAL && ko_obj_is_type(rhs_in, &ko_type_int)) {
        // A big int compares exactly: flip the comparison to put the int on the left.
        static const uint8_t flipped[] = {KO_BINARY_OP_MORE, KO_BINARY_OP_LESS, KO_BINARY_OP_EQUAL,
                                          KO_BINARY_OP_MORE_EQUAL, KO_BINARY_OP_LESS_EQUAL, KO_BINARY_OP_NOT_EQUAL};
        return ko_obj_int_compare_float((ko_binary_op_t)flipped[op], rhs_in, lhs_val);
    }
    switch (op) {
        case KO_BINARY_OP_LESS:
            return ko_obj_new_bool(lhs_val < rhs_val);
        case KO_BINARY_OP_MORE:
            return ko_obj_new_bool(lhs_val > rhs_val);
        case KO_BINARY_OP_EQUAL:
            return ko_obj_new_bool(lhs_val == rhs_val);
        case KO_BINARY_OP_NOT_EQUAL:
            return ko_obj_new_bool(lhs_val != rhs_val);
        case KO_BINARY_OP_LESS_EQUAL:
            return ko_obj_new_bool(lhs_val <= rhs_val);
        case KO_BINARY_OP_MORE_EQUAL:
            return ko_obj_new_bool(lhs_val >= rhs_val);
        case KO_BINARY_OP_ADD:
            return ko_obj_new_float(lhs_val + rhs_val);
        case KO_BINARY_OP_SUBTRACT:
            return ko_obj_new_float(lhs_val - rhs_val);
        case KO_BINARY_OP_MULTIPLY:
            return ko_obj_new_float(lhs_val * rhs_val);
        case KO_BINARY_OP_TRUE_DIVIDE:
            // C division would give an infinity or NaN here; Python raises. The test matches -0.0
            // as well.
            if (rhs_val == 0) {
                ko_raise_ZeroDivisionError();
            }
            return ko_obj_new_float(lhs_val / rhs_val);
        case KO_BINARY_OP_MODULO: {
            if (rhs_val == 0) {
                ko_raise_ZeroDivisionError();
            }
            // The same sign correction as in float_divmod, without the quotient: -7.0 % 3.0 starts
            // as -1 and becomes 2.
            ko_float_t m = fmodf(lhs_val, rhs_val);
            if (m == 0) {
                m = copysignf(0, rhs_val);
            } else if ((m < 0) != (rhs_val < 0)) {
                m += rhs_val;
            }
            return ko_obj_new_float(m);
        }
        case KO_BINARY_OP_FLOOR_DIVIDE:
        case KO_BINARY_OP_DIVMOD: {
            if (rhs_val == 0) {
                ko_raise_ZeroDivisionError();
            }
            ko_float_t q, r;
            float_divmod(lhs_val, rhs_val, &q, &r);
            if (op == KO_BINARY_OP_FLOOR_DIVIDE) {
                return ko_obj_new_float(q);
            }
            ko_obj_t items[2] = {ko_obj_new_float(q), ko_obj_new_float(r)};
            return ko_obj_new_tuple(2, items);
        }
        case KO_BINARY_OP_POWER:
            // 0.0 ** -1.0 raises, but an exponent of minus infinity is left to powf, which returns
            // infinity.
            if (lhs_val == 0 && rhs_val < 0 && std::isfinite(rhs_val)) {
                ko_raise_ZeroDivisionError();
            }
            // NaN is excluded explicitly because it differs from its own floor. Infinite and whole
            // exponents equal theirs and stay real: (-2.0) ** 3.0 is -8.0.
            if (lhs_val < 0 && !std::isnan(rhs_val) && rhs_val != floorf(rhs_val)) {
                // A negative base with a fractional exponent has a complex result.
                return ko_obj_complex_binary_op(KO_BINARY_OP_POWER, lhs_val, 0, ko_obj_new_complex(rhs_val, 0));
            }
            return ko_obj_new_float(powf(lhs_val, rhs_val));
        default:
            return KO_OBJ_NULL;
    }
}

static ko_obj_t float_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    return ko_obj_float_binary_op(op, ko_obj_float_get(lhs_in), rhs_in);
}

// The not-reflexive flag matches the comparison above: NaN is unequal to itself, so identity
// cannot stand in for equality.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_float, KO_QSTR_float,
                         KO_TYPE_FLAG_EQ_NOT_REFLEXIVE | KO_TYPE_FLAG_EQ_ANY_TYPE | KO_TYPE_FLAG_PRINT_JSON,
                         make_new, float_make_new,
                         print, float_print,
                         unary_op, float_unary_op,
                         binary_op, float_binary_op);
