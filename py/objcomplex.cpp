// The complex type: a heap record of two single-precision floats. Operations with ints and
// floats treat them as complex numbers with a zero imaginary part.

#include <cmath>
#include <cstring>

#include "py/formatfloat.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

// Only this source file can see the layout, so other code has to build and read complex values
// through ko_obj_new_complex and ko_obj_complex_get. No code here writes the two floats after
// construction, which is what lets an existing object be returned in place of a copy.
struct ko_obj_complex_t {
    ko_obj_base_t base;
    ko_float_t real;
    ko_float_t imag;
};

ko_obj_t ko_obj_new_complex(ko_float_t real, ko_float_t imag) {
    ko_obj_complex_t *o = ko_obj_malloc(ko_obj_complex_t, &ko_type_complex);
    o->real = real;
    o->imag = imag;
    return KO_OBJ_FROM_PTR(o);
}

// Precondition: self_in is a complex object. The cast does no check, so callers test the type
// first or are reached through the type's own slots.
void ko_obj_complex_get(ko_obj_t self_in, ko_float_t *real, ko_float_t *imag) {
    const ko_obj_complex_t *self = (const ko_obj_complex_t *)KO_OBJ_TO_PTR(self_in);
    *real = self->real;
    *imag = self->imag;
}

// A number that takes part in complex arithmetic: bool, int, float or complex.
static bool complex_operand(ko_obj_t o, ko_float_t *real, ko_float_t *imag) {
    if (ko_obj_is_type(o, &ko_type_complex)) {
        ko_obj_complex_get(o, real, imag);
        return true;
    }
    *imag = 0;
    return ko_obj_float_operand(o, real);
}

static ko_obj_t complex_make_new(const ko_obj_type_t *type_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return ko_obj_new_complex(0, 0);
    }
    if (n_args == 1) {
        ko_obj_t x = args[0];
        // A string goes to the number parser, a complex is handed back as the same object, and
        // anything else goes through ko_obj_get_complex.
        if (ko_obj_is_str(x)) {
            size_t len;
            const char *s = ko_obj_str_get_data(x, &len);
            return ko_parse_num_decimal(s, len, true, true, nullptr);
        }
        if (ko_obj_is_type(x, &ko_type_complex)) {
            return x;
        }
        ko_float_t real, imag;
        ko_obj_get_complex(x, &real, &imag);
        return ko_obj_new_complex(real, imag);
    }
    // complex(real, imag) = real + imag * 1j, either part possibly complex itself.
    ko_float_t r1, i1 = 0, r2, i2 = 0;
    // i1 and i2 start at zero because the plain-number branches fill only the real part.
    // Multiplying the second argument by 1j turns r2 + i2*j into -i2 + r2*j, hence the crossed
    // terms in the result: complex(1+2j, 3+4j) gives 1 - 4 = -3 and 2 + 3 = 5, that is -3+5j.
    if (ko_obj_is_type(args[0], &ko_type_complex)) {
        ko_obj_complex_get(args[0], &r1, &i1);
    } else {
        r1 = ko_obj_get_float(args[0]);
    }
    if (ko_obj_is_type(args[1], &ko_type_complex)) {
        ko_obj_complex_get(args[1], &r2, &i2);
    } else {
        r2 = ko_obj_get_float(args[1]);
    }
    return ko_obj_new_complex(r1 - i2, i1 + r2);
}

static void complex_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    ko_float_t real, imag;
    ko_obj_complex_get(o_in, &real, &imag);
    char buf[32];
    // A real part of zero, negative zero included, is left out along with the parentheses: 2j, but
    // (1+2j). For the second form the imaginary part is formatted with '+' so that a sign
    // separates the two numbers. One buffer serves both, so the real part must be printed before
    // the imaginary part is formatted.
    if (real == 0) {
        ko_format_float(imag, buf, sizeof(buf), 'g', KO_FLOAT_REPR_PREC, '\0');
        ko_printf(print, "%sj", buf);
    } else {
        ko_format_float(real, buf, sizeof(buf), 'g', KO_FLOAT_REPR_PREC, '\0');
        ko_printf(print, "(%s", buf);
        ko_format_float(imag, buf, sizeof(buf), 'g', KO_FLOAT_REPR_PREC, '+');
        ko_printf(print, "%sj)", buf);
    }
}

// Truncation toward zero, saturating, as in float hashing.
static ko_int_t complex_hash_part(ko_float_t f) {
    // NaN must be caught first: it fails both range comparisons below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(f)) {
        return 0;
    }
    // The bound is 2^31 because INT32_MAX itself has no exact single-precision value. The largest
    // float below the bound is 2147483520, which still fits the cast.
    if (f >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (f <= -2147483648.0f) {
        return INT32_MIN;
    }
    return (ko_int_t)f;
}

static ko_obj_t complex_unary_op(ko_unary_op_t op, ko_obj_t o_in) {
    ko_float_t real, imag;
    ko_obj_complex_get(o_in, &real, &imag);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            // A NaN in either part counts as true, since NaN != 0 holds.
            return ko_obj_new_bool(real != 0 || imag != 0);
        case KO_UNARY_OP_HASH:
            // With a zero imaginary part the XOR leaves the real part's hash unchanged, so 3+0j
            // hashes to 3.
            return KO_OBJ_NEW_SMALL_INT(complex_hash_part(real) ^ complex_hash_part(imag));
        case KO_UNARY_OP_POSITIVE:
        case KO_UNARY_OP_COMPLEX_MAYBE:
            return o_in;
        case KO_UNARY_OP_NEGATIVE:
            return ko_obj_new_complex(-real, -imag);
        case KO_UNARY_OP_ABS:
            // hypotf gives the magnitude without the overflow that squaring large parts directly
            // could cause.
            return ko_obj_new_float(hypotf(real, imag));
        default:
            return KO_OBJ_NULL;
    }
}

// The left operand comes as two floats, so a caller needs no complex object for it. A right
// operand that is not a number yields KO_OBJ_NULL, as does an operator the switch does not list.
ko_obj_t ko_obj_complex_binary_op(ko_binary_op_t op, ko_float_t lhs_real, ko_float_t lhs_imag, ko_obj_t rhs_in) {
    ko_float_t rhs_real, rhs_imag;
    if (!complex_operand(rhs_in, &rhs_real, &rhs_imag)) {
        return KO_OBJ_NULL;
    }
    // Swapping restores the written order, which matters for subtraction, division and power: 5 -
    // (1+1j) arrives with 1+1j as the left side and must give 4-1j. This has to happen before op
    // is reduced to its plain form, which no longer tells the order.
    if (ko_binary_op_is_reflected(op)) {
        // The complex was the right operand.
        ko_float_t t = lhs_real;
        lhs_real = rhs_real;
        rhs_real = t;
        t = lhs_imag;
        lhs_imag = rhs_imag;
        rhs_imag = t;
    }
    op = ko_binary_op_plain(op);
    switch (op) {
        case KO_BINARY_OP_EQUAL:
            return ko_obj_new_bool(lhs_real == rhs_real && lhs_imag == rhs_imag);
        case KO_BINARY_OP_NOT_EQUAL:
            // Written as the negation of equality so that a NaN part makes the values unequal,
            // even for an object compared with itself.
            return ko_obj_new_bool(!(lhs_real == rhs_real && lhs_imag == rhs_imag));
        case KO_BINARY_OP_ADD:
            return ko_obj_new_complex(lhs_real + rhs_real, lhs_imag + rhs_imag);
        case KO_BINARY_OP_SUBTRACT:
            return ko_obj_new_complex(lhs_real - rhs_real, lhs_imag - rhs_imag);
        case KO_BINARY_OP_MULTIPLY:
            return ko_obj_new_complex(lhs_real * rhs_real - lhs_imag * rhs_imag,
                                      lhs_real * rhs_imag + lhs_imag * rhs_real);
        case KO_BINARY_OP_FLOOR_DIVIDE:
            ko_raise_TypeError(KO_ERROR_TEXT("can't truncate-divide a complex number"));
        case KO_BINARY_OP_TRUE_DIVIDE:
            // A purely real divisor divides both parts directly, and this is also where zero is
            // caught.
            if (rhs_imag == 0) {
                if (rhs_real == 0) {
                    ko_raise_msg(&ko_type_ZeroDivisionError, KO_ERROR_TEXT("complex divide by zero"));
                }
                return ko_obj_new_complex(lhs_real / rhs_real, lhs_imag / rhs_real);
            }
            // Dividing by d*j equals multiplying by -j/d, so the parts trade places and the old
            // real part changes sign: (1+2j) / 2j gives 1-0.5j.
            if (rhs_real == 0) {
                return ko_obj_new_complex(lhs_imag / rhs_imag, -lhs_real / rhs_imag);
            }
            {
                // General case: multiply by the reciprocal ir + ii*j. For (1+2j) / (3+4j), den is
                // 25, the reciprocal is 0.12-0.16j and the result is about 0.44+0.08j.
                ko_float_t den = rhs_real * rhs_real + rhs_imag * rhs_imag;
                ko_float_t ir = rhs_real / den, ii = -rhs_imag / den;
                return ko_obj_new_complex(lhs_real * ir - lhs_imag * ii, lhs_real * ii + lhs_imag * ir);
            }
        case KO_BINARY_OP_POWER: {
            // Zero has no logarithm, so it is settled before the polar form below. 0 to the power
            // 0 is 1, 0 to a positive real power is 0, and a negative or complex exponent raises.
            if (lhs_real == 0 && lhs_imag == 0) {
                if (rhs_imag == 0 && rhs_real >= 0) {
                    return ko_obj_new_complex(rhs_real == 0 ? 1.0f : 0.0f, 0);
                }
                ko_raise_msg(&ko_type_ZeroDivisionError, KO_ERROR_TEXT("0.0 to a complex power"));
            }
            // Computes exp(w * ln z), where ln z is ln_abs + theta*j; mag and ang come from the
            // real and imaginary parts of that product. For 1j ** 2, ln_abs is 0 and theta is
            // pi/2, so mag is 1, ang is pi and the result is about -1, with a tiny imaginary part
            // left by rounding.
            ko_float_t ln_abs = logf(hypotf(lhs_real, lhs_imag));
            ko_float_t theta = atan2f(lhs_imag, lhs_real);
            ko_float_t mag = expf(rhs_real * ln_abs - theta * rhs_imag);
            ko_float_t ang = ln_abs * rhs_imag + rhs_real * theta;
            return ko_obj_new_complex(mag * cosf(ang), mag * sinf(ang));
        }
        default:
            return KO_OBJ_NULL;
    }
}

static ko_obj_t complex_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    ko_float_t real, imag;
    ko_obj_complex_get(lhs_in, &real, &imag);
    return ko_obj_complex_binary_op(op, real, imag, rhs_in);
}

static void complex_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // read-only
    }
    ko_float_t real, imag;
    ko_obj_complex_get(self_in, &real, &imag);
    // Any other name leaves dest untouched, so the load stays unanswered.
    if (attr == KO_QSTR_real) {
        dest[0] = ko_obj_new_float(real);
    } else if (attr == KO_QSTR_imag) {
        dest[0] = ko_obj_new_float(imag);
    }
}

// The equality flags match the comparison code: a value with a NaN part is not equal to itself,
// and a complex can equal a bool, int or float.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_complex, KO_QSTR_complex, KO_TYPE_FLAG_EQ_NOT_REFLEXIVE | KO_TYPE_FLAG_EQ_ANY_TYPE,
                         make_new, complex_make_new,
                         print, complex_print,
                         unary_op, complex_unary_op,
                         binary_op, complex_binary_op,
                         attr, complex_attr);
