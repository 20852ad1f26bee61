// Unary and binary operators.
//
// Small integers are handled here without allocation unless a result leaves the 31-bit
// range (then the numbers code makes a big int). Everything else dispatches through the
// operand types' unary_op / binary_op slots: an in-place operator falls back to its plain
// form, a plain operator to its reflected form with the operands swapped, and containment
// to iteration.
#include "py/exception.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Special-method names by operator, for error messages and user-class dispatch; 0 is none.
const uint16_t ko_unary_op_method_name[KO_UNARY_OP_NUM] = {
    KO_QSTR___pos__, KO_QSTR___neg__, KO_QSTR___invert__, KO_QSTRnull,     KO_QSTR___bool__,    KO_QSTR___len__,
    KO_QSTR___hash__, KO_QSTR___abs__, KO_QSTR___int__,   KO_QSTR___float__, KO_QSTR___complex__, KO_QSTRnull,
};

// Indexed by operator value, so the rows must stay in the order of ko_binary_op_t; a new operator
// needs its entry at the matching place.
const uint16_t ko_binary_op_method_name[KO_BINARY_OP_NUM] = {
    KO_QSTR___lt__, KO_QSTR___gt__, KO_QSTR___eq__, KO_QSTR___le__, KO_QSTR___ge__, KO_QSTR___ne__,
    KO_QSTRnull, KO_QSTRnull, KO_QSTRnull,  // in, is, exception match
    // In-place forms: only += and -= have their own methods.
    KO_QSTRnull, KO_QSTRnull, KO_QSTRnull, KO_QSTRnull, KO_QSTRnull, KO_QSTR___iadd__, KO_QSTR___isub__,
    KO_QSTRnull, KO_QSTRnull, KO_QSTRnull, KO_QSTRnull, KO_QSTRnull, KO_QSTRnull,
    KO_QSTR___or__, KO_QSTR___xor__, KO_QSTR___and__, KO_QSTR___lshift__, KO_QSTR___rshift__, KO_QSTR___add__,
    KO_QSTR___sub__, KO_QSTR___mul__, KO_QSTR___matmul__, KO_QSTR___floordiv__, KO_QSTR___truediv__,
    KO_QSTR___mod__, KO_QSTR___pow__,
    KO_QSTR___divmod__, KO_QSTR___contains__,
    KO_QSTR___ror__, KO_QSTR___rxor__, KO_QSTR___rand__, KO_QSTR___rlshift__, KO_QSTR___rrshift__,
    KO_QSTR___radd__, KO_QSTR___rsub__, KO_QSTR___rmul__, KO_QSTR___rmatmul__, KO_QSTR___rfloordiv__,
    KO_QSTR___rtruediv__, KO_QSTR___rmod__, KO_QSTR___rpow__,
    KO_QSTRnull, KO_QSTRnull,  // not in, is not
};

// ---------------------------------------------------------------------------
// Unary operators.

ko_obj_t ko_unary_op(ko_unary_op_t op, ko_obj_t arg) {
    // Answered from the truth value, so no type's unary_op slot is ever asked for NOT here.
    if (op == KO_UNARY_OP_NOT) {
        return ko_obj_new_bool(!ko_obj_is_true(arg));
    }
    if (KO_OBJ_IS_SMALL_INT(arg)) {
        ko_int_t val = KO_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case KO_UNARY_OP_BOOL:
                return ko_obj_new_bool(val != 0);
            case KO_UNARY_OP_HASH:
            case KO_UNARY_OP_POSITIVE:
            case KO_UNARY_OP_INT_MAYBE:
                return arg;
            case KO_UNARY_OP_NEGATIVE:
                // -(-2**30) does not fit a small int.
                return val == KO_SMALL_INT_MIN ? ko_obj_new_int(-val) : KO_OBJ_NEW_SMALL_INT(-val);
            case KO_UNARY_OP_ABS:
                if (val >= 0) {
                    return arg;
                }
                // Only the smallest value is special: its absolute value 2**30 is one more than
                // the largest small int.
                return val == KO_SMALL_INT_MIN ? ko_obj_new_int(-val) : KO_OBJ_NEW_SMALL_INT(-val);
            case KO_UNARY_OP_INVERT:
                // Inversion maps the small range onto itself (~(-2**30) is 2**30 - 1), so no range
                // check is needed.
                return KO_OBJ_NEW_SMALL_INT(~val);
            default:
                break;  // not asked of small ints; answered below as unsupported
        }
    } else if (op == KO_UNARY_OP_HASH) {
        // An interned string and a heap string with the same text are equal, so this hash and the
        // one below must agree, or dict lookups would miss.
        if (KO_OBJ_IS_QSTR(arg)) {
            return KO_OBJ_NEW_SMALL_INT(qstr_hash(KO_OBJ_QSTR_VALUE(arg)));
        }
        if (ko_obj_is_type(arg, &ko_type_str) || ko_obj_is_type(arg, &ko_type_bytes)) {
            return KO_OBJ_NEW_SMALL_INT(ko_obj_str_get_hash(arg));
        }
    }
    const ko_obj_type_t *type = ko_obj_get_type(arg);
    if (KO_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ko_obj_t result = KO_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        // NULL means the type declines the operator. For a hash that leads to the TypeError below:
        // identity hashing is only for types without a unary_op slot.
        if (result != KO_OBJ_NULL) {
            return result;
        }
    } else if (op == KO_UNARY_OP_HASH) {
        // Objects without operators hash by identity.
        return KO_OBJ_NEW_SMALL_INT((ko_uint_t)arg);
    }
    // Defaults when the type gave no answer. Objects are true, and the conversions return NULL so
    // that the caller can decide what to do; the remaining operators are errors.
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_const_true;
        case KO_UNARY_OP_INT_MAYBE:
        case KO_UNARY_OP_FLOAT_MAYBE:
        case KO_UNARY_OP_COMPLEX_MAYBE:
            return KO_OBJ_NULL;
        default:
            ko_raise_TypeError_varg(KO_ERROR_TEXT("unsupported type for %q: '%s'"),
                                    (qstr)ko_unary_op_method_name[op], ko_obj_get_type_str(arg));
    }
}

// ---------------------------------------------------------------------------
// Binary operators on two small ints. Returns KO_OBJ_NULL for an operator small ints do
// not support.

static ko_obj_t small_int_power(ko_obj_t lhs, ko_obj_t rhs, ko_int_t base, ko_int_t exp) {
    // A negative exponent gives a fraction, so the float code takes over: 2 ** -1 is 0.5.
    if (exp < 0) {
        return ko_obj_float_binary_op(KO_BINARY_OP_POWER, (ko_float_t)base, rhs);
    }
    // Square and multiply, one exponent bit per round. For 3 ** 5: the low bit sets ans = 3 and x
    // becomes 9; the next bit is 0 and x becomes 81; the last bit gives ans = 3 * 81 = 243.
    ko_int_t ans = 1;
    ko_int_t x = base;
    while (exp > 0) {
        if (exp & 1) {
            // Once the result leaves the word or the small range, the partial work is dropped and
            // the big-int code starts again from the original operands.
            if (__builtin_mul_overflow(ans, x, &ans) || !KO_SMALL_INT_FITS(ans)) {
                return ko_obj_int_binary_op(KO_BINARY_OP_POWER, lhs, rhs);
            }
        }
        exp >>= 1;
        // Leaves before a square nobody needs. For 2 ** 16 the result is ready with x = 65536;
        // squaring once more would overflow a 32-bit word and send a small result down the slow
        // path.
        if (exp == 0) {
            break;
        }
        // At least one exponent bit is left, so x would still be multiplied in; a wrapped x must
        // not be used.
        if (__builtin_mul_overflow(x, x, &x)) {
            return ko_obj_int_binary_op(KO_BINARY_OP_POWER, lhs, rhs);
        }
    }
    return KO_OBJ_NEW_SMALL_INT(ans);
}

// Both operands must be small ints, since their values are extracted unchecked. Equality and
// identity are not handled here: ko_binary_op settles them before calling, and a direct caller
// gets NULL for them.
ko_obj_t ko_small_int_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    ko_int_t l = KO_OBJ_SMALL_INT_VALUE(lhs);
    ko_int_t r = KO_OBJ_SMALL_INT_VALUE(rhs);
    switch (op) {
        case KO_BINARY_OP_LESS:
            return ko_obj_new_bool(l < r);
        case KO_BINARY_OP_MORE:
            return ko_obj_new_bool(l > r);
        case KO_BINARY_OP_LESS_EQUAL:
            return ko_obj_new_bool(l <= r);
        case KO_BINARY_OP_MORE_EQUAL:
            return ko_obj_new_bool(l >= r);
        case KO_BINARY_OP_OR:
        case KO_BINARY_OP_INPLACE_OR:
            // Bitwise results of two values in the small range stay in that range, so OR, XOR and
            // AND need no check.
            return KO_OBJ_NEW_SMALL_INT(l | r);
        case KO_BINARY_OP_XOR:
        case KO_BINARY_OP_INPLACE_XOR:
            return KO_OBJ_NEW_SMALL_INT(l ^ r);
        case KO_BINARY_OP_AND:
        case KO_BINARY_OP_INPLACE_AND:
            return KO_OBJ_NEW_SMALL_INT(l & r);
        case KO_BINARY_OP_LSHIFT:
        case KO_BINARY_OP_INPLACE_LSHIFT:
            if (r < 0) {
                ko_raise_ValueError(KO_ERROR_TEXT("negative shift count"));
            }
            // Larger counts go straight to the big-int code, because shifting a 32-bit word by its
            // full width is undefined. The shift is done unsigned so that bits may fall off the
            // top without undefined behaviour.
            if (r < 32) {
                ko_int_t shifted = (ko_int_t)((ko_uint_t)l << r);
                // Shifting back reveals lost bits, and the range check catches the rest: 1 << 30
                // survives the way back but is too big for a small int, so it goes to the big-int
                // code.
                if ((shifted >> r) == l && KO_SMALL_INT_FITS(shifted)) {
                    return KO_OBJ_NEW_SMALL_INT(shifted);
                }
            }
            return ko_obj_int_binary_op(op, lhs, rhs);
        case KO_BINARY_OP_RSHIFT:
        case KO_BINARY_OP_INPLACE_RSHIFT:
            if (r < 0) {
                ko_raise_ValueError(KO_ERROR_TEXT("negative shift count"));
            }
            // The count is capped at 31, which already leaves nothing but the sign: 5 >> 100 is 0
            // and -5 >> 100 is -1.
            return KO_OBJ_NEW_SMALL_INT(l >> (r > 30 ? 31 : r));
        case KO_BINARY_OP_ADD:
        case KO_BINARY_OP_INPLACE_ADD:
            // Two 31-bit values add up to at most 32 bits, so the word cannot overflow;
            // ko_obj_new_int deals with a sum outside the small range.
            return ko_obj_new_int(l + r);
        case KO_BINARY_OP_SUBTRACT:
        case KO_BINARY_OP_INPLACE_SUBTRACT:
            return ko_obj_new_int(l - r);
        case KO_BINARY_OP_MULTIPLY:
        case KO_BINARY_OP_INPLACE_MULTIPLY: {
            // The product of two small ints is at most 2**60 in size, so it fits a long long
            // exactly.
            long long p = (long long)l * (long long)r;
            if (p >= KO_SMALL_INT_MIN && p <= KO_SMALL_INT_MAX) {
                return KO_OBJ_NEW_SMALL_INT((ko_int_t)p);
            }
            return ko_obj_new_int_from_ll(p);
        }
        case KO_BINARY_OP_FLOOR_DIVIDE:
        case KO_BINARY_OP_INPLACE_FLOOR_DIVIDE: {
            if (r == 0) {
                ko_raise_ZeroDivisionError();
            }
            // C division rounds toward zero while Python rounds down, so an inexact quotient of
            // operands with different signs is lowered by one: -7 // 2 is -3 in C, then -4.
            ko_int_t q = l / r;
            if ((l % r != 0) && ((l < 0) != (r < 0))) {
                --q;
            }
            // One quotient leaves the small range: -2**30 // -1 is 2**30.
            return ko_obj_new_int(q);
        }
        case KO_BINARY_OP_MODULO:
        case KO_BINARY_OP_INPLACE_MODULO: {
            if (r == 0) {
                ko_raise_ZeroDivisionError();
            }
            // Python's remainder takes the sign of the divisor: -7 % 2 is -1 in C, then -1 + 2 =
            // 1. It is always smaller in size than r, so it fits a small int.
            ko_int_t m = l % r;
            if (m != 0 && ((m < 0) != (r < 0))) {
                m += r;
            }
            return KO_OBJ_NEW_SMALL_INT(m);
        }
        case KO_BINARY_OP_TRUE_DIVIDE:
        case KO_BINARY_OP_INPLACE_TRUE_DIVIDE:
            if (r == 0) {
                ko_raise_ZeroDivisionError();
            }
            return ko_obj_new_float((ko_float_t)l / (ko_float_t)r);
        case KO_BINARY_OP_POWER:
        case KO_BINARY_OP_INPLACE_POWER:
            return small_int_power(lhs, rhs, l, r);
        case KO_BINARY_OP_DIVMOD: {
            if (r == 0) {
                ko_raise_ZeroDivisionError();
            }
            ko_int_t q = l / r;
            ko_int_t m = l % r;
            // Both parts are corrected together to keep l == q * r + m: for -7 and 2, q = -4 and m
            // = 1.
            if (m != 0 && ((m < 0) != (r < 0))) {
                --q;
                m += r;
            }
            ko_obj_t items[2] = {ko_obj_new_int(q), KO_OBJ_NEW_SMALL_INT(m)};
            return ko_obj_new_tuple(2, items);
        }
        default:
            return KO_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Binary operators.

// The message names the special method; an in-place operator without one of its own (x @= y)
// is named by its plain operator's.
[[noreturn]] static void raise_unsupported(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    qstr method = ko_binary_op_method_name[op];
    if (method == KO_QSTRnull) {
        method = ko_binary_op_method_name[ko_binary_op_plain(op)];
    }
    ko_raise_TypeError_varg(KO_ERROR_TEXT("unsupported types for %q: '%q', '%q'"), method,
                            (qstr)ko_obj_get_type(lhs)->name, (qstr)ko_obj_get_type(rhs)->name);
}

[[noreturn]] static void raise_not_exception_class(void) {
    ko_raise_TypeError(KO_ERROR_TEXT("catching classes that do not inherit from BaseException is not allowed"));
}

// rhs is what an except clause names: an exception class or a tuple of them. Tuples are not
// searched recursively, so a nested tuple raises TypeError.
static ko_obj_t exception_match(ko_obj_t lhs, ko_obj_t rhs) {
    if (ko_obj_is_exception_type(rhs)) {
        return ko_obj_new_bool(ko_obj_exception_match(lhs, (const ko_obj_type_t *)KO_OBJ_TO_PTR(rhs)));
    }
    if (ko_obj_is_type(rhs, &ko_type_tuple)) {
        size_t n;
        ko_obj_t *items;
        ko_obj_tuple_get(rhs, &n, &items);
        // Entries are checked as they are reached, so an invalid one after the first match goes
        // unnoticed. An empty tuple matches nothing.
        for (size_t i = 0; i < n; ++i) {
            if (!ko_obj_is_exception_type(items[i])) {
                raise_not_exception_class();
            }
            if (ko_obj_exception_match(lhs, (const ko_obj_type_t *)KO_OBJ_TO_PTR(items[i]))) {
                return ko_const_true;
            }
        }
        return ko_const_false;
    }
    raise_not_exception_class();
}

// Containment by walking the container's iterator.
static ko_obj_t contains_by_iteration(ko_obj_t container, ko_obj_t value) {
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(container, &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iter)) != KO_OBJ_NULL) {
        if (ko_obj_equal(item, value)) {
            return ko_const_true;
        }
    }
    return ko_const_false;
}

// Cases are tried from cheapest to most general: word comparisons, operators with a fixed meaning,
// number pairs, then the type slots. The order matters, since the later stages rely on equality,
// identity, `not in` and exception matching having been answered already.
ko_obj_t ko_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    // Comparisons of two small ints (sorting, min/max, containers) compare the words.
    if (KO_OBJ_IS_SMALL_INT(lhs) && KO_OBJ_IS_SMALL_INT(rhs)) {
        // The tagged words are compared without decoding; both carry the same tag, so they order
        // as their values do.
        ko_int_t l = (ko_int_t)lhs;
        ko_int_t r = (ko_int_t)rhs;
        switch (op) {
            case KO_BINARY_OP_LESS:
                return ko_obj_new_bool(l < r);
            case KO_BINARY_OP_MORE:
                return ko_obj_new_bool(l > r);
            case KO_BINARY_OP_LESS_EQUAL:
                return ko_obj_new_bool(l <= r);
            case KO_BINARY_OP_MORE_EQUAL:
                return ko_obj_new_bool(l >= r);
            case KO_BINARY_OP_EQUAL:
            case KO_BINARY_OP_IS:
                return ko_obj_new_bool(l == r);
            case KO_BINARY_OP_NOT_EQUAL:
            case KO_BINARY_OP_IS_NOT:
                return ko_obj_new_bool(l != r);
            default:
                break;
        }
    }
    switch (op) {
        case KO_BINARY_OP_EQUAL:
        case KO_BINARY_OP_NOT_EQUAL:
            return ko_obj_equal_not_equal(op, lhs, rhs);
        case KO_BINARY_OP_IS:
            return ko_obj_new_bool(lhs == rhs);
        case KO_BINARY_OP_IS_NOT:
            return ko_obj_new_bool(lhs != rhs);
        case KO_BINARY_OP_NOT_IN:
            // `not in` has no special method of its own; it is the negated truth of `in`,
            // whichever way that gets answered.
            return ko_obj_new_bool(!ko_obj_is_true(ko_binary_op(KO_BINARY_OP_IN, lhs, rhs)));
        case KO_BINARY_OP_EXCEPTION_MATCH:
            return exception_match(lhs, rhs);
        default:
            break;
    }

    // A small int with a small int, a float or a complex: the number types answer directly,
    // and what they do not support no other type can.
    if (KO_OBJ_IS_SMALL_INT(lhs)) {
        // The sentinel means no number pair applied and dispatch goes on, as for 1 + "a". NULL
        // means the number code was asked and refused, which is final.
        ko_obj_t result = KO_OBJ_SENTINEL;
        if (KO_OBJ_IS_SMALL_INT(rhs)) {
            result = ko_small_int_binary_op(op, lhs, rhs);
        } else if (KO_OBJ_IS_FLOAT(rhs)) {
            result = ko_obj_float_binary_op(op, (ko_float_t)KO_OBJ_SMALL_INT_VALUE(lhs), rhs);
        } else if (ko_obj_is_type(rhs, &ko_type_complex)) {
            result = ko_obj_complex_binary_op(op, (ko_float_t)KO_OBJ_SMALL_INT_VALUE(lhs), 0, rhs);
        }
        if (result == KO_OBJ_NULL) {
            raise_unsupported(op, lhs, rhs);
        }
        if (result != KO_OBJ_SENTINEL) {
            return result;
        }
    }

    // `x in c` asks the container: c.__contains__(x).
    if (op == KO_BINARY_OP_IN) {
        // From here on lhs is the container and rhs the item sought, which the iteration fallback
        // at the end relies on.
        op = KO_BINARY_OP_CONTAINS;
        ko_obj_t temp = lhs;
        lhs = rhs;
        rhs = temp;
    }

    bool swapped = false;
    // Each round asks the type of the current lhs, then changes the operator for the next try. If
    // everyone declines, x += y tries the in-place add on x, plain add on x and reflected add on
    // y, then raises TypeError.
    for (;;) {
        const ko_obj_type_t *type = ko_obj_get_type(lhs);
        if (KO_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            ko_obj_t result = KO_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
            if (result != KO_OBJ_NULL) {
                return result;
            }
        }
        if (ko_binary_op_is_inplace(op)) {
            op = ko_binary_op_plain(op);
            continue;
        }
        // Depends on the enum keeping the plain arithmetic operators contiguous from OR to POWER.
        // Comparisons, divmod and containment lie outside the range and get no reflected try.
        // `swapped` limits the exchange to one.
        if (!swapped && op >= KO_BINARY_OP_OR && op <= KO_BINARY_OP_POWER) {
            op = ko_binary_op_reflected(op);
            ko_obj_t temp = lhs;
            lhs = rhs;
            rhs = temp;
            swapped = true;
            continue;
        }
        break;
    }
    if (swapped) {
        // Report the operation as written.
        op = ko_binary_op_plain(op);
        // The operands go back as well, so the error names the left type first.
        ko_obj_t temp = lhs;
        lhs = rhs;
        rhs = temp;
    }
    // The container's type gave no answer, so its items are compared one by one; if it cannot be
    // iterated either, ko_getiter raises the TypeError.
    if (op == KO_BINARY_OP_CONTAINS) {
        return contains_by_iteration(lhs, rhs);
    }
    raise_unsupported(op, lhs, rhs);
}
