// Numbers from text.
//
// Integers accumulate in a machine word and are re-read as a big int only when they leave
// the small-int range. Decimal text accumulates an unsigned 32-bit mantissa (digits beyond
// its capacity are truncated, not rounded) and a decimal exponent, and is scaled once at
// the end by ko_decimal_exp; single-precision floats need no more. A number read for a
// literal in source reports its errors as a SyntaxError at the token.

#include "py/parsenum.h"

#include <cmath>
#include <cstring>

#include "py/exception.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objint.h"

static inline bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Raises exc; for a literal in source it becomes a SyntaxError at the token's line.
[[noreturn]] static void raise_exc(ko_obj_t exc, ko_lexer_t *lex) {
    if (lex != nullptr) {
        ((ko_obj_base_t *)KO_OBJ_TO_PTR(exc))->type = &ko_type_SyntaxError;
        ko_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, KO_QSTRnull);
    }
    nlr_raise(exc);
}

// ---------------------------------------------------------------------------
// Integers.

size_t ko_parse_num_base(const char *str, size_t len, int *base) {
    if (len >= 2 && str[0] == '0') {
        char c = (char)(str[1] | 0x20);
        if (c == 'x' && (*base == 0 || *base == 16)) {
            *base = 16;
            return 2;
        }
        if (c == 'o' && (*base == 0 || *base == 8)) {
            *base = 8;
            return 2;
        }
        if (c == 'b' && (*base == 0 || *base == 2)) {
            *base = 2;
            return 2;
        }
        if (*base == 0) {
            *base = 1;  // a decimal with a leading zero: only zeros may follow
        }
        return 0;
    }
    if (*base == 0) {
        *base = 10;
    }
    return 0;
}

static inline unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return (unsigned)(c - '0');
    }
    c = (char)(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return (unsigned)(c - 'a') + 10;
    }
    return 36;
}

// Underscores group digits: one at a time, between two digits, or right after a base
// prefix ("0x_ff"); never leading, trailing or doubled.
static bool underscores_valid(const char *s, const char *top, bool after_prefix, unsigned base) {
    bool prev_underscore = !after_prefix;  // a leading underscore counts as doubled
    bool any = false;
    for (; s < top && (*s == '_' || digit_value(*s) < base); ++s) {
        if (*s == '_') {
            if (prev_underscore) {
                return false;
            }
            prev_underscore = true;
        } else {
            prev_underscore = false;
        }
        any = true;
    }
    return !any || !prev_underscore;
}

ko_obj_t ko_parse_num_integer(const char *str, size_t len, int base, ko_lexer_t *lex) {
    const char *top = str + len;
    if (base != 0 && (base < 2 || base > 36)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d-%d"), KO_QSTR_base, 2, 36);
    }
    while (str < top && is_space(*str)) {
        ++str;
    }
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        ++str;
    }
    size_t prefix = ko_parse_num_base(str, (size_t)(top - str), &base);
    str += prefix;
    unsigned digit_base = base == 1 ? 1 : (unsigned)base;
    if (!underscores_valid(str, top, prefix != 0, base == 1 ? 10 : digit_base)) {
        raise_exc(ko_obj_new_exception_msg_varg(&ko_type_ValueError,
                                                KO_ERROR_TEXT("invalid syntax for integer with base %d"),
                                                base == 1 ? 0 : base),
                  lex);
    }

    ko_obj_t ret;
    const char *digits_start = str;
    bool any_digit = false;
    ko_int_t v = 0;
    for (; str < top; ++str) {
        if (*str == '_') {
            continue;
        }
        unsigned d = digit_value(*str);
        if (d >= digit_base) {
            break;
        }
        any_digit = true;
        if (v > (KO_SMALL_INT_MAX - (ko_int_t)d) / (ko_int_t)digit_base) {
            // Too large for a small int: read all the digits again as a big int.
            const char *s = digits_start;
            ret = ko_obj_new_int_from_str_len(&s, (size_t)(top - digits_start), neg, digit_base);
            str = s;
            goto have_ret;
        }
        v = v * (ko_int_t)digit_base + (ko_int_t)d;
    }
    ret = KO_OBJ_NEW_SMALL_INT(neg ? -v : v);

have_ret:
    while (str < top && is_space(*str)) {
        ++str;
    }
    if (!any_digit || str != top) {
        raise_exc(ko_obj_new_exception_msg_varg(&ko_type_ValueError,
                                                KO_ERROR_TEXT("invalid syntax for integer with base %d"),
                                                base == 1 ? 0 : base),
                  lex);
    }
    return ret;
}

// ---------------------------------------------------------------------------
// Decimal numbers.

ko_float_t ko_decimal_exp(ko_float_t x, int n) {
    if (n == 0 || x == 0) {
        return x;
    }
    x = ldexpf(x, n);
    if (n >= -10 && n <= -1) {
        // 5^10 < 2^24, so the divisor is exact.
        ko_float_t p = 1;
        for (int i = 0; i < -n; ++i) {
            p *= 5;
        }
        return x / p;
    }
    return x * powf(5.0f, (ko_float_t)n);
}

// The mantissa is full from this value on: ten times it plus a digit could overflow.
#define MANTISSA_FULL (429496728u)

const char *ko_parse_float_internal(const char *str, size_t len, ko_float_t *result) {
    enum { PARSE_INT, PARSE_FRAC, PARSE_EXP } state = PARSE_INT;
    const char *start = str;
    const char *top = str + len;
    uint32_t mant = 0;
    int exp_val = 0;
    int exp_extra = 0;
    bool exp_neg = false;
    bool any_digit = false;
    unsigned int_zeros = 0, frac_zeros = 0;  // zeros not yet applied to the mantissa

    for (; str < top; ++str) {
        char c = *str;
        unsigned dig = (unsigned)(unsigned char)c - '0';
        if (dig <= 9) {
            if (state == PARSE_EXP) {
                if (exp_val <= 107374180) {
                    exp_val = 10 * exp_val + (int)dig;
                }
                continue;
            }
            any_digit = true;
            if (dig == 0 || mant >= MANTISSA_FULL) {
                if (state == PARSE_INT) {
                    ++int_zeros;
                } else {
                    ++frac_zeros;
                }
                continue;
            }
            for (; int_zeros > 0; --int_zeros) {
                if (mant < MANTISSA_FULL) {
                    mant *= 10;
                } else {
                    ++exp_extra;
                }
            }
            for (; frac_zeros > 0; --frac_zeros) {
                if (mant < MANTISSA_FULL) {
                    mant *= 10;
                    --exp_extra;
                }
            }
            if (mant < MANTISSA_FULL) {
                mant = mant * 10 + dig;
                if (state == PARSE_FRAC) {
                    --exp_extra;
                }
            } else if (state == PARSE_INT) {
                ++exp_extra;
            }
        } else if (state == PARSE_INT && c == '.') {
            state = PARSE_FRAC;
        } else if (state != PARSE_EXP && (c | 0x20) == 'e') {
            if (!any_digit) {
                break;  // an exponent needs a mantissa
            }
            state = PARSE_EXP;
            if (str + 1 < top && (str[1] == '+' || str[1] == '-')) {
                exp_neg = str[1] == '-';
                ++str;
            }
            // An exponent needs at least one digit.
            if (str + 1 >= top || (unsigned)(unsigned char)str[1] - '0' > 9) {
                return nullptr;
            }
        } else if (c == '_') {
            continue;
        } else {
            break;
        }
    }
    if (!any_digit) {
        // No digit at all ("." or "" alone): nothing was consumed.
        *result = 0;
        return start;
    }
    int e = (exp_neg ? -exp_val : exp_val) + exp_extra + (int)int_zeros;
    *result = ko_decimal_exp((ko_float_t)mant, e);
    return str;
}

static bool match_word(const char *str, const char *top, const char *word) {
    size_t n = strlen(word);
    if ((size_t)(top - str) < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if ((str[i] | 0x20) != word[i]) {
            return false;
        }
    }
    return true;
}

ko_obj_t ko_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, ko_lexer_t *lex) {
    const char *top = str + len;
    ko_float_t real = 0;
    bool have_real = false;  // the first part was a plain real and a second part follows

    while (str < top && is_space(*str)) {
        ++str;
    }
    for (;;) {
        bool neg = false;
        if (str < top && (*str == '+' || *str == '-')) {
            neg = *str == '-';
            ++str;
        }
        const char *val_start = str;
        ko_float_t val;
        if (match_word(str, top, "inf")) {
            str += match_word(str, top, "infinity") ? 8 : 3;
            val = INFINITY;
        } else if (match_word(str, top, "nan")) {
            str += 3;
            val = NAN;
        } else {
            str = ko_parse_float_internal(str, (size_t)(top - str), &val);
            if (str == nullptr) {
                break;
            }
        }
        bool imag = false;
        if (allow_imag && str < top && (*str | 0x20) == 'j') {
            if (str == val_start) {
                val = 1;  // a bare "j"
            }
            ++str;
            imag = true;
        }
        if (neg) {
            val = -val;  // flips the sign bit, so -0 and -nan keep it
        }
        if (str == val_start) {
            break;
        }
        const char *before_space = str;
        while (str < top && is_space(*str)) {
            ++str;
        }
        if (str == top) {
            if (have_real && !imag) {
                break;
            }
            if (!imag && !force_complex) {
                return ko_obj_new_float(val);
            }
            return imag ? ko_obj_new_complex(real, val) : ko_obj_new_complex(val, 0);
        }
        // A second part must follow the first directly ("1+2j", not "1 +2j").
        if (force_complex && !imag && !have_real && str == before_space) {
            real = val;
            have_real = true;
            continue;
        }
        break;
    }
    raise_exc(ko_obj_new_exception_msg(&ko_type_ValueError, KO_ERROR_TEXT("invalid syntax for number")), lex);
}
