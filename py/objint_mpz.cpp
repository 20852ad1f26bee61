// Big ints: the operations of the int type that need an mpz.
//
// A big int object always holds a value outside the small-int range: every result is built
// in an mpz temporary and handed to ko_obj_int_from_mpz, which returns a small int when the
// value fits. A small-int operand meeting a big one is viewed through a two-digit buffer on
// the C stack, so it never allocates.

#include <cmath>
#include <cstring>

#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// An mpz view of an int object: small ints use the caller's fixed buffer.
static const mpz_t *int_view(ko_const_obj_t o, mpz_t *tmp, mpz_dig_t *dig) {
    // The result borrows either the object's own digits or the caller's tmp and dig, so those two
    // must outlive the view. It is const and owns nothing: callers read it as an operand, never
    // write through it and never pass it to mpz_deinit.
    if (KO_OBJ_IS_SMALL_INT(o)) {
        mpz_init_fixed_from_int(tmp, dig, MPZ_NUM_DIG_FOR_INT, KO_OBJ_SMALL_INT_VALUE(o));
        return tmp;
    }
    return &((const ko_obj_int_t *)KO_OBJ_TO_PTR(o))->mpz;
}

ko_obj_int_t *ko_obj_int_new_mpz(void) {
    // Makes the one kind of record that can briefly break the range rule: it holds zero until the
    // caller fills in a value known to lie outside the small-int range.
    ko_obj_int_t *o = ko_obj_malloc(ko_obj_int_t, &ko_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

ko_obj_t ko_obj_int_from_mpz(mpz_t *z) {
    ko_int_t v;
    // Two tests are needed because the machine word is wider than a small int: 2**30 converts to a
    // word but exceeds the 31-bit maximum of 2**30 - 1, so it still becomes a heap object.
    if (mpz_as_int_checked(z, &v) && KO_SMALL_INT_FITS(v)) {
        // The value now lives in v, so the digits can go; the caller must not use or free z
        // afterwards on either path.
        mpz_deinit(z);
        return KO_OBJ_NEW_SMALL_INT(v);
    }
    mpz_shrink(z);
    ko_obj_int_t *o = ko_obj_malloc(ko_obj_int_t, &ko_type_int);
    // The struct copy makes both headers refer to the same digits. Resetting z straight after
    // leaves the new object as their single owner.
    o->mpz = *z;
    mpz_init_zero(z);
    return KO_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// Construction.

ko_obj_t ko_obj_new_int_from_ll(long long val) {
    if (val >= KO_SMALL_INT_MIN && val <= KO_SMALL_INT_MAX) {
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)val);
    }
    // The range test above has already ruled out a small value, so the object is filled directly,
    // without the demotion step of ko_obj_int_from_mpz.
    ko_obj_int_t *o = ko_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, val, true);
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_obj_new_int_from_ull(unsigned long long val) {
    if (val <= (unsigned long long)KO_SMALL_INT_MAX) {
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)val);
    }
    ko_obj_int_t *o = ko_obj_int_new_mpz();
    // The cast keeps the bit pattern but may turn it negative: 2**64 - 1 arrives as -1. The false
    // flag, where the signed constructor passes true, is what keeps such a value positive.
    mpz_set_from_ll(&o->mpz, (long long)val, false);
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_obj_new_int_from_uint(ko_uint_t value) {
    return ko_obj_new_int_from_ull(value);
}

ko_obj_t ko_obj_new_int(ko_int_t value) {
    if (KO_SMALL_INT_FITS(value)) {
        return KO_OBJ_NEW_SMALL_INT(value);
    }
    return ko_obj_new_int_from_ll(value);
}

ko_obj_t ko_obj_new_int_from_float(ko_float_t val) {
    // Infinity and NaN have no integer value and must be turned away before the range test, which
    // both would fail, sending them on to mpz_set_from_float.
    if (std::isinf(val)) {
        ko_raise_OverflowError_varg(KO_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    if (std::isnan(val)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    // The range is lopsided, as -2**30 is a small int while 2**30 is not, hence the separate
    // equality test for the lower end. The cast drops the fraction toward zero, so -2.7 gives -2.
    if ((val > -1073741824.0f && val < 1073741824.0f) || val == -1073741824.0f) {
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)val);
    }
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_float(&z, val);
    return ko_obj_int_from_mpz(&z);
}

ko_obj_t ko_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    mpz_t z;
    mpz_init_zero(&z);
    // n is the number of characters consumed, and *str moves on by that much, so the caller can
    // tell from the new position where the number ended and whether text is left over.
    size_t n = mpz_set_from_str(&z, *str, len, neg, base);
    *str += n;
    return ko_obj_int_from_mpz(&z);
}

ko_obj_t ko_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf) {
    // Fold into a machine word while that cannot overflow.
    if (len <= 3) {
        // Three bytes make at most 0xFFFFFF, or 16777215, well inside the small-int range, so no
        // fit test is needed. The index always visits the most significant byte first: bytes 01 02
        // give 258 in big-endian order and 513 in little-endian order. A length of zero yields 0.
        ko_int_t v = 0;
        for (size_t i = 0; i < len; ++i) {
            v = (v << 8) | buf[big_endian ? i : len - 1 - i];
        }
        return KO_OBJ_NEW_SMALL_INT(v);
    }
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_bytes(&z, big_endian, len, buf);
    return ko_obj_int_from_mpz(&z);
}

// ---------------------------------------------------------------------------
// Conversions.

ko_int_t ko_obj_int_get_truncated(ko_const_obj_t self_in) {
    if (KO_OBJ_IS_SMALL_INT(self_in)) {
        return KO_OBJ_SMALL_INT_VALUE(self_in);
    }
    return mpz_as_int_truncated(&((const ko_obj_int_t *)KO_OBJ_TO_PTR(self_in))->mpz);
}

ko_int_t ko_obj_int_get_checked(ko_const_obj_t self_in) {
    if (KO_OBJ_IS_SMALL_INT(self_in)) {
        return KO_OBJ_SMALL_INT_VALUE(self_in);
    }
    ko_int_t v;
    // A big int can still fit the word, for example 2**30, so being a heap object is not in itself
    // an overflow; the error is raised just for values beyond the word.
    if (!mpz_as_int_checked(&((const ko_obj_int_t *)KO_OBJ_TO_PTR(self_in))->mpz, &v)) {
        ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return v;
}

int ko_obj_int_sign(ko_obj_t self_in) {
    if (KO_OBJ_IS_SMALL_INT(self_in)) {
        ko_int_t v = KO_OBJ_SMALL_INT_VALUE(self_in);
        return v < 0 ? -1 : v > 0 ? 1 : 0;
    }
    const mpz_t *z = &((const ko_obj_int_t *)KO_OBJ_TO_PTR(self_in))->mpz;
    // The length is tested before the sign flag, so a record still holding zero reports 0 whatever
    // its flag says.
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

ko_float_t ko_obj_int_as_float_impl(ko_obj_t self_in) {
    if (KO_OBJ_IS_SMALL_INT(self_in)) {
        return (ko_float_t)KO_OBJ_SMALL_INT_VALUE(self_in);
    }
    return mpz_as_float(&((const ko_obj_int_t *)KO_OBJ_TO_PTR(self_in))->mpz);
}

bool ko_obj_int_to_bytes_impl(ko_obj_t self_in, bool big_endian, size_t len, uint8_t *buf) {
    mpz_t tmp;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *z = int_view(self_in, &tmp, dig);
    return mpz_as_bytes(z, big_endian, true, len, buf);
}

size_t ko_obj_int_bit_length_impl(ko_obj_t self_in) {
    mpz_t tmp;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    return mpz_bit_length(int_view(self_in, &tmp, dig));
}

char *ko_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ko_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma) {
    if (KO_OBJ_IS_SMALL_INT(self_in)) {
        // Digits from the least significant end, into the end of the buffer.
        ko_int_t v = KO_OBJ_SMALL_INT_VALUE(self_in);
        // Negating in unsigned arithmetic is defined for every value of v, whereas signed negation
        // overflows at the minimum of the word.
        ko_uint_t num = v < 0 ? (ko_uint_t)0 - (ko_uint_t)v : (ko_uint_t)v;
        // This is the base-2 logarithm rounded down, 3 for base 10, so each digit is taken to
        // carry no more bits than it really does and ndig comes out as 32 / 3 = 10. The base must
        // be at least 2, or the division by log2b fails.
        unsigned log2b = 31 - (unsigned)__builtin_clz((unsigned)base);
        unsigned group = base == 10 ? 3 : 4;
        size_t ndig = 32 / log2b;
        size_t prefix_len = prefix != nullptr ? strlen(prefix) : 0;
        // The 3 spare bytes cover the sign, the final NUL and one digit that ndig can miss. In
        // base 8, -2**30 has 11 digits while ndig is 10; with two separators and no prefix it
        // needs 11 + 2 + 1 + 1 = 15 bytes, exactly 10 + 2 + 3.
        size_t needed = ndig + (comma ? ndig / group : 0) + prefix_len + 3;
        if (*buf_size < needed) {
            *buf = (char *)m_malloc_helper(needed, M_MALLOC_RAISE);
            *buf_size = needed;
        }
        // The text is built backwards and ends at the end of the needed space, so it usually
        // starts somewhere inside the buffer. A caller that frees the buffer must use *buf, not
        // the returned pointer.
        char *end = *buf + needed - 1;
        char *p = end;
        *p = 0;
        if (num == 0) {
            *--p = '0';
        } else {
            unsigned count = 0;
            while (num != 0) {
                // The separator goes in just before the digit that opens a new group, so none can
                // end up in front of the leading digit: 123456 becomes 123,456 and not ,123,456.
                if (comma && count != 0 && count % group == 0) {
                    *--p = comma;
                }
                unsigned d = num % (unsigned)base;
                num /= (unsigned)base;
                *--p = (char)(d < 10 ? '0' + d : base_char + (d - 10));
                ++count;
            }
        }
        // Still moving toward the front, the prefix is placed first and the sign last, which puts
        // the sign outermost: -255 in base 16 with prefix 0x reads -0xff.
        p -= prefix_len;
        if (prefix_len != 0) {
            memcpy(p, prefix, prefix_len);
        }
        if (v < 0) {
            *--p = '-';
        }
        *fmt_size = (size_t)(end - p);
        return p;
    }
    const mpz_t *z = &((const ko_obj_int_t *)KO_OBJ_TO_PTR(self_in))->mpz;
    // Here the text is written from the start of the buffer, so the returned pointer equals *buf,
    // unlike in the small-int branch.
    size_t needed = mpz_as_str_size(z, (unsigned)base, prefix, comma);
    if (*buf_size < needed) {
        *buf = (char *)m_malloc_helper(needed, M_MALLOC_RAISE);
        *buf_size = needed;
    }
    *fmt_size = mpz_as_str_inpl(z, (unsigned)base, prefix, base_char, comma, *buf);
    return *buf;
}

// ---------------------------------------------------------------------------
// Operators.

ko_obj_t ko_obj_int_unary_op(ko_unary_op_t op, ko_obj_t o_in) {
    if (KO_OBJ_IS_SMALL_INT(o_in)) {
        ko_int_t v = KO_OBJ_SMALL_INT_VALUE(o_in);
        switch (op) {
            case KO_UNARY_OP_BOOL:
                return ko_obj_new_bool(v != 0);
            case KO_UNARY_OP_HASH:
            case KO_UNARY_OP_POSITIVE:
            case KO_UNARY_OP_INT_MAYBE:
                return o_in;
            case KO_UNARY_OP_NEGATIVE:
                // Negating the smallest small int, -2**30, gives 2**30, which does not fit, so the
                // result goes through ko_obj_new_int and may become a big int. The same holds for
                // the absolute value below.
                return ko_obj_new_int(-v);
            case KO_UNARY_OP_INVERT:
                // ~v equals -v - 1, which maps the small-int range onto itself: -2**30 becomes
                // 2**30 - 1. That is why this case can pack its result without a test.
                return KO_OBJ_NEW_SMALL_INT(~v);
            case KO_UNARY_OP_ABS:
                return v < 0 ? ko_obj_new_int(-v) : o_in;
            case KO_UNARY_OP_FLOAT_MAYBE:
                return ko_obj_new_float((ko_float_t)v);
            default:
                return KO_OBJ_NULL;
        }
    }
    const mpz_t *z = &((const ko_obj_int_t *)KO_OBJ_TO_PTR(o_in))->mpz;
    mpz_t r;
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(!mpz_is_zero(z));
        case KO_UNARY_OP_HASH:
            return KO_OBJ_NEW_SMALL_INT(mpz_hash(z));
        case KO_UNARY_OP_POSITIVE:
        case KO_UNARY_OP_INT_MAYBE:
            return o_in;
        case KO_UNARY_OP_NEGATIVE:
            mpz_init_zero(&r);
            mpz_neg_inpl(&r, z);
            // Negation can bring a big int back into the small range: 2**30 is big, but -2**30 is
            // small, so the result has to pass through the demotion step.
            return ko_obj_int_from_mpz(&r);
        case KO_UNARY_OP_INVERT:
            mpz_init_zero(&r);
            mpz_not_inpl(&r, z);
            return ko_obj_int_from_mpz(&r);
        case KO_UNARY_OP_ABS:
            if (!mpz_is_neg(z)) {
                return o_in;
            }
            mpz_init_zero(&r);
            mpz_abs_inpl(&r, z);
            return ko_obj_int_from_mpz(&r);
        case KO_UNARY_OP_FLOAT_MAYBE:
            return ko_obj_new_float(mpz_as_float(z));
        case KO_UNARY_OP_SIZEOF:
            // Counts the digits allocated rather than those in use, plus the record itself, since
            // the digits sit in their own heap block.
            return KO_OBJ_NEW_SMALL_INT(sizeof(ko_obj_int_t) + z->alloc * sizeof(mpz_dig_t));
        default:
            return KO_OBJ_NULL;
    }
}

// a / b correctly rounded to a float, for b != 0: a quotient of 27 or more bits is formed
// exactly, with a sticky bit for the remainder, then rounded once.
static ko_float_t int_true_divide(const mpz_t *a, const mpz_t *b) {
    ko_int_t av, bv;
    // Integers below 2**24 in magnitude convert to float exactly, so the single division is the
    // only rounding step.
    if (mpz_as_int_checked(a, &av) && mpz_as_int_checked(b, &bv) && av > -(1 << 24) && av < (1 << 24) &&
        bv > -(1 << 24) && bv < (1 << 24)) {
        return (ko_float_t)av / (ko_float_t)bv;
    }
    // The shift s is chosen so that the quotient has 27 or 28 bits, more than the 24 a float
    // keeps. For 2**40 / 3 the lengths are 41 and 2, so s = 2 - 41 + 27 = -12: the divisor becomes
    // 12288 and the quotient 89478485, which has 27 bits.
    long s = (long)mpz_bit_length(b) - (long)mpz_bit_length(a) + 27;
    mpz_t x, y, q, r;
    mpz_init_zero(&x);
    mpz_init_zero(&y);
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    mpz_abs_inpl(&x, a);
    mpz_abs_inpl(&y, b);
    if (s > 0) {
        mpz_shl_inpl(&x, &x, (size_t)s);
    } else if (s < 0) {
        mpz_shl_inpl(&y, &y, (size_t)-s);
    }
    mpz_divmod_inpl(&q, &r, &x, &y);
    // Doubling frees the lowest bit for the sticky mark. A nonzero remainder implies a nonzero
    // dividend and so a quotient of at least 2**26, which means dig[0] exists. In the example
    // 89478485 becomes 178956971.
    mpz_shl_inpl(&q, &q, 1);
    if (!mpz_is_zero(&r)) {
        q.dig[0] |= 1;  // sticky: the quotient was inexact
    }
    // Undoes the scaling by s and the extra doubling; in the example the exponent is 12 - 1 = 11.
    // The sign is put back at the end because the division ran on magnitudes.
    ko_float_t f = ldexpf(mpz_as_float(&q), (int)(-s - 1));
    mpz_deinit(&x);
    mpz_deinit(&y);
    mpz_deinit(&q);
    mpz_deinit(&r);
    return a->neg != b->neg ? -f : f;
}

ko_obj_t ko_obj_int_compare_float(ko_binary_op_t op, ko_obj_t big, ko_float_t f) {
    // Relies on the comparison ops being numbered first, with NOT_EQUAL the last of them;
    // ko_obj_int_binary_op uses the same test.
    if (op > KO_BINARY_OP_NOT_EQUAL) {
        return KO_OBJ_NULL;
    }
    // Converting the int to a float would make 2**40 + 1 equal to 2.0**40; compare the
    // int with the float's integer part exactly, then with its fraction.
    int c;
    // NaN is unordered, so every comparison with it is false except "not equal". It must be
    // handled before c is set, as no value of c expresses that.
    if (std::isnan(f)) {
        return ko_obj_new_bool(op == KO_BINARY_OP_NOT_EQUAL);
    } else if (std::isinf(f)) {
        c = f > 0 ? -1 : 1;
    } else {
        ko_float_t fl = floorf(f);
        mpz_t t;
        mpz_init_zero(&t);
        mpz_set_from_float(&t, fl);
        c = mpz_cmp(&((const ko_obj_int_t *)KO_OBJ_TO_PTR(big))->mpz, &t);
        mpz_deinit(&t);
        // An int n above floor(f) is also above f, and one below it is below f, so the fraction
        // matters only when n equals the floor: then n is less than f.
        if (c == 0 && f > fl) {
            c = -1;
        }
    }
    switch (op) {
        case KO_BINARY_OP_LESS:
            return ko_obj_new_bool(c < 0);
        case KO_BINARY_OP_MORE:
            return ko_obj_new_bool(c > 0);
        case KO_BINARY_OP_EQUAL:
            return ko_obj_new_bool(c == 0);
        case KO_BINARY_OP_LESS_EQUAL:
            return ko_obj_new_bool(c <= 0);
        case KO_BINARY_OP_MORE_EQUAL:
            return ko_obj_new_bool(c >= 0);
        case KO_BINARY_OP_NOT_EQUAL:
            return ko_obj_new_bool(c != 0);
        default:
            return KO_OBJ_NULL;
    }
}

ko_obj_t ko_obj_int_binary_op_extra_cases(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    if (rhs_in == ko_const_false) {
        // Replacing the bool by 0 or 1 and starting again cannot loop, because the right operand
        // is now a small int and does not come back here.
        return ko_obj_int_binary_op(op, lhs_in, KO_OBJ_NEW_SMALL_INT(0));
    }
    if (rhs_in == ko_const_true) {
        return ko_obj_int_binary_op(op, lhs_in, KO_OBJ_NEW_SMALL_INT(1));
    }
    if (op == KO_BINARY_OP_MULTIPLY || op == KO_BINARY_OP_INPLACE_MULTIPLY) {
        // int * sequence is the sequence's repetition.
        if (ko_obj_is_str(rhs_in) || ko_obj_is_type(rhs_in, &ko_type_bytes) || ko_obj_is_type(rhs_in, &ko_type_tuple) ||
            ko_obj_is_type(rhs_in, &ko_type_list)) {
            // The operands are swapped so that the sequence's own type does the work, and the
            // in-place form becomes a plain multiply because the left operand is an int and cannot
            // be changed in place.
            return ko_binary_op(KO_BINARY_OP_MULTIPLY, rhs_in, lhs_in);
        }
    }
    return KO_OBJ_NULL;
}

ko_obj_t ko_obj_int_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    // For a reflected op the operands arrive reversed: 10 - 3 may come in as lhs 3 and rhs 10.
    // They are swapped back here, since order matters for subtraction, division, shifts and
    // powers.
    if (ko_binary_op_is_reflected(op)) {
        // lhs is the int on the right of the operator.
        if (ko_obj_is_int(rhs_in) || ko_obj_is_bool(rhs_in)) {
            ko_obj_t t = lhs_in;
            lhs_in = ko_obj_is_bool(rhs_in) ? KO_OBJ_NEW_SMALL_INT(rhs_in == ko_const_true) : rhs_in;
            rhs_in = t;
            op = ko_binary_op_plain(op);
        } else {
            return KO_OBJ_NULL;
        }
    }
    if (ko_obj_is_float(rhs_in)) {
        // A big int may have more bits than a float holds, so comparisons avoid the conversion;
        // arithmetic accepts it, as its result is a float anyway.
        if (!KO_OBJ_IS_SMALL_INT(lhs_in) && op <= KO_BINARY_OP_NOT_EQUAL) {
            return ko_obj_int_compare_float(op, lhs_in, ko_obj_float_get(rhs_in));
        }
        return ko_obj_float_binary_op(op, ko_obj_int_as_float_impl(lhs_in), rhs_in);
    }
    if (ko_obj_is_type(rhs_in, &ko_type_complex)) {
        return ko_obj_complex_binary_op(op, ko_obj_int_as_float_impl(lhs_in), 0, rhs_in);
    }
    if (!ko_obj_is_int(rhs_in)) {
        return ko_obj_int_binary_op_extra_cases(op, lhs_in, rhs_in);
    }
    // Ints are immutable, so an in-place op gives the same result as its plain form, and the
    // switches below list plain ops alone.
    op = ko_binary_op_plain(op);

    mpz_t lt, rt;
    mpz_dig_t ldig[MPZ_NUM_DIG_FOR_INT], rdig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *l = int_view(lhs_in, &lt, ldig);
    const mpz_t *r = int_view(rhs_in, &rt, rdig);

    // These ops do not produce an int, so they return before the result temporary is set up.
    switch (op) {
        case KO_BINARY_OP_LESS:
            return ko_obj_new_bool(mpz_cmp(l, r) < 0);
        case KO_BINARY_OP_MORE:
            return ko_obj_new_bool(mpz_cmp(l, r) > 0);
        case KO_BINARY_OP_EQUAL:
            return ko_obj_new_bool(mpz_cmp(l, r) == 0);
        case KO_BINARY_OP_LESS_EQUAL:
            return ko_obj_new_bool(mpz_cmp(l, r) <= 0);
        case KO_BINARY_OP_MORE_EQUAL:
            return ko_obj_new_bool(mpz_cmp(l, r) >= 0);
        case KO_BINARY_OP_NOT_EQUAL:
            return ko_obj_new_bool(mpz_cmp(l, r) != 0);
        case KO_BINARY_OP_TRUE_DIVIDE:
            if (mpz_is_zero(r)) {
                ko_raise_ZeroDivisionError();
            }
            return ko_obj_new_float(int_true_divide(l, r));
        default:
            break;
    }

    mpz_t res;
    // From here on res belongs to this function until ko_obj_int_from_mpz takes it over. The
    // operands are just views, so every result goes into res and never into l or r.
    mpz_init_zero(&res);
    switch (op) {
        case KO_BINARY_OP_ADD:
            mpz_add_inpl(&res, l, r);
            break;
        case KO_BINARY_OP_SUBTRACT:
            mpz_sub_inpl(&res, l, r);
            break;
        case KO_BINARY_OP_MULTIPLY:
            mpz_mul_inpl(&res, l, r);
            break;
        case KO_BINARY_OP_AND:
            mpz_and_inpl(&res, l, r);
            break;
        case KO_BINARY_OP_OR:
            mpz_or_inpl(&res, l, r);
            break;
        case KO_BINARY_OP_XOR:
            mpz_xor_inpl(&res, l, r);
            break;
        case KO_BINARY_OP_FLOOR_DIVIDE:
        case KO_BINARY_OP_MODULO:
        case KO_BINARY_OP_DIVMOD: {
            if (mpz_is_zero(r)) {
                ko_raise_ZeroDivisionError();
            }
            if (op == KO_BINARY_OP_FLOOR_DIVIDE) {
                // A null pointer marks the output that is not wanted. Nothing corrects the signs
                // afterwards, so mpz_divmod_inpl itself must round toward minus infinity: -7 by 2
                // has to give -4 and remainder 1.
                mpz_divmod_inpl(&res, nullptr, l, r);
                break;
            }
            if (op == KO_BINARY_OP_MODULO) {
                mpz_divmod_inpl(nullptr, &res, l, r);
                break;
            }
            mpz_t rem;
            mpz_init_zero(&rem);
            mpz_divmod_inpl(&res, &rem, l, r);
            ko_obj_t items[2];
            // Quotient and remainder are demoted separately, so one may be a small int while the
            // other stays big.
            items[0] = ko_obj_int_from_mpz(&res);
            items[1] = ko_obj_int_from_mpz(&rem);
            return ko_obj_new_tuple(2, items);
        }
        case KO_BINARY_OP_LSHIFT:
        case KO_BINARY_OP_RSHIFT: {
            if (mpz_is_neg(r)) {
                ko_raise_ValueError(KO_ERROR_TEXT("negative shift count"));
            }
            ko_int_t n;
            // A small int always converts, so a count that fails here is a big int. Shifting right
            // that far leaves only the sign, -1 for a negative value and 0 otherwise; shifting
            // left has no such shortcut and raises, which also keeps the unset n from being used.
            if (!mpz_as_int_checked(r, &n)) {
                if (op == KO_BINARY_OP_RSHIFT) {
                    // Every bit is shifted out.
                    return KO_OBJ_NEW_SMALL_INT(mpz_is_neg(l) ? -1 : 0);
                }
                ko_obj_int_get_checked(rhs_in);  // raises OverflowError
            }
            if (op == KO_BINARY_OP_LSHIFT) {
                mpz_shl_inpl(&res, l, (size_t)n);
            } else {
                mpz_shr_inpl(&res, l, (size_t)n);
            }
            break;
        }
        case KO_BINARY_OP_POWER:
            // A negative exponent gives a fraction, as in 2 ** -1 = 0.5, so the power is handed to
            // the float code.
            if (mpz_is_neg(r)) {
                return ko_obj_float_binary_op(op, ko_obj_int_as_float_impl(lhs_in), rhs_in);
            }
            mpz_pow_inpl(&res, l, r);
            break;
        default:
            return KO_OBJ_NULL;
    }
    return ko_obj_int_from_mpz(&res);
}

ko_obj_t ko_obj_int_pow3(ko_obj_t base, ko_obj_t exponent, ko_obj_t modulus) {
    if (!ko_obj_is_int(base) || !ko_obj_is_int(exponent) || !ko_obj_is_int(modulus)) {
        ko_raise_TypeError(KO_ERROR_TEXT("pow() with 3 arguments requires integers"));
    }
    mpz_t bt, et, mt, res;
    // The three views are in use at the same time, so each operand needs a digit buffer of its
    // own.
    mpz_dig_t bd[MPZ_NUM_DIG_FOR_INT], ed[MPZ_NUM_DIG_FOR_INT], md[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *b = int_view(base, &bt, bd);
    const mpz_t *e = int_view(exponent, &et, ed);
    const mpz_t *m = int_view(modulus, &mt, md);
    // Both checks come before res is set up, so an error leaves no temporary behind.
    if (mpz_is_neg(e)) {
        ko_raise_ValueError(KO_ERROR_TEXT("pow() 2nd argument cannot be negative when 3rd argument specified"));
    }
    if (mpz_is_zero(m)) {
        ko_raise_ValueError(KO_ERROR_TEXT("pow() 3rd argument cannot be 0"));
    }
    mpz_init_zero(&res);
    // Takes the modulus along instead of forming the full power first, whose size grows with the
    // exponent; 7, 3 and 5 give 343 % 5 = 3.
    mpz_pow3_inpl(&res, b, e, m);
    return ko_obj_int_from_mpz(&res);
}
