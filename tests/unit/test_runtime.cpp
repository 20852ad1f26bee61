// The generic operations of the value model and the runtime: truth, equality, index
// normalisation, small-int arithmetic edge cases, hashing, and argument binding of bytecode
// functions (with hand-assembled code blocks run by the interpreter loop).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exception_text.h"
#include "interrupt_timer.h"
#include "runtime_fixture.h"
#include "py/bc.h"
#include "py/exception.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

// The repr of an object.
std::string repr(ko_obj_t o) {
    // The print object holds a pointer to the local string and a callback that appends each piece
    // to it, so the text is complete only after the print helper returns. Nothing here stops an
    // exception raised while printing; it passes on to the caller.
    std::string text;
    ko_print_t print = {&text, append_to_string};
    ko_obj_print_helper(&print, o, PRINT_REPR);
    return text;
}

class Runtime : public RuntimeFixture {
protected:
    // StarWidthOfTheMostNegativeWord counts on a heap far below 2**31 bytes, so this can grow
    // somewhat but must stay well under that size.
    size_t heap_bytes() const override { return 64 * 1024; }
};

// Makes an int object from a C integer. Many tests compare the result word for word with
// EXPECT_EQ, which works only for values in the small-int range, -2**30 to 2**30 - 1, where equal
// numbers are equal words. Results beyond that range have to be compared through repr().
ko_obj_t I(ko_int_t v) {
    return ko_obj_new_int(v);
}

}  // namespace

// ---------------------------------------------------------------------------
// Type inspection and truth.

TEST_F(Runtime, ImmediateTypes) {
    // Types are compared by address, since each built-in type is one static object.
    EXPECT_EQ(ko_obj_get_type(ko_const_none), &ko_type_NoneType);
    EXPECT_EQ(ko_obj_get_type(ko_const_false), &ko_type_bool);
    EXPECT_EQ(ko_obj_get_type(ko_const_true), &ko_type_bool);
    EXPECT_EQ(ko_obj_get_type(KO_OBJ_NEW_QSTR(KO_QSTR_len)), &ko_type_str);
    EXPECT_EQ(ko_obj_get_type(KO_OBJ_NEW_SMALL_INT(-3)), &ko_type_int);
    EXPECT_EQ(ko_obj_get_type(ko_obj_new_float(1.5f)), &ko_type_float);
    EXPECT_STREQ(ko_obj_get_type_str(ko_const_none), "NoneType");
}

TEST_F(Runtime, Truth) {
    ko_obj_t one_item = KO_OBJ_NEW_SMALL_INT(1);
    struct Case {
        ko_obj_t o;
        bool truth;
    } cases[] = {
        {ko_const_none, false},
        {ko_const_false, false},
        {ko_const_true, true},
        {KO_OBJ_NEW_SMALL_INT(0), false},
        {KO_OBJ_NEW_SMALL_INT(-7), true},
        {ko_obj_new_list(0, nullptr), false},  // the length decides
        {ko_obj_new_list(1, &one_item), true},
        {KO_OBJ_NEW_QSTR(KO_QSTR_), false},
        {KO_OBJ_NEW_QSTR(KO_QSTR_len), true},
        {ko_obj_new_float(0.0f), false},
        {KO_OBJ_FROM_PTR((void *)&ko_builtin_next_obj), true},  // neither BOOL nor LEN
    };
    for (const Case &c : cases) {
        // The repr of the operand is streamed only to name the case when the check fails.
        EXPECT_EQ(ko_obj_is_true(c.o), c.truth) << repr(c.o);
    }
}

// ---------------------------------------------------------------------------
// Equality.

TEST_F(Runtime, Equality) {
    // One NaN object serves as both operands, so its case shows that even the same word may be
    // unequal to itself. The function case below is the opposite: there the same word is enough
    // for equality.
    ko_obj_t nan = ko_obj_new_float(__builtin_nanf(""));
    // Two separate empty lists, so their case can be equal only by contents. Comparing list_a with
    // itself covers the identical object.
    ko_obj_t list_a = ko_obj_new_list(0, nullptr);
    ko_obj_t list_b = ko_obj_new_list(0, nullptr);
    ko_obj_t str_a = ko_obj_new_str("a", 1);
    ko_obj_t bytes_a = ko_obj_new_bytes((const uint8_t *)"a", 1);
    ko_obj_t fun = KO_OBJ_FROM_PTR((void *)&ko_builtin_next_obj);
    ko_obj_t fun2 = KO_OBJ_FROM_PTR((void *)&ko_identity_obj);
    struct Case {
        ko_obj_t a, b;
        bool equal;
    } cases[] = {
        {KO_OBJ_NEW_SMALL_INT(1), KO_OBJ_NEW_SMALL_INT(1), true},
        {KO_OBJ_NEW_SMALL_INT(1), KO_OBJ_NEW_SMALL_INT(2), false},
        {KO_OBJ_NEW_SMALL_INT(1), ko_obj_new_float(1.0f), true},  // float compares with other types
        {ko_obj_new_float(1.0f), KO_OBJ_NEW_SMALL_INT(1), true},
        {ko_const_true, KO_OBJ_NEW_SMALL_INT(1), true},
        {KO_OBJ_NEW_SMALL_INT(0), ko_const_false, true},
        {nan, nan, false},  // not reflexive
        {list_a, list_b, true},
        {list_a, list_a, true},
        {str_a, KO_OBJ_NEW_QSTR(qstr_from_str("a")), true},
        {str_a, bytes_a, false},  // a str only equals a str
        {bytes_a, str_a, false},
        {fun, fun, true},  // the same word, no binary_op called
        {fun, fun2, false},
        {ko_const_none, KO_OBJ_NEW_SMALL_INT(0), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ko_obj_equal(c.a, c.b), c.equal) << repr(c.a) << " == " << repr(c.b);
        // Both operators run on the same pair, so != must be the exact opposite of ==, also for
        // NaN, where == is false and != is true. Comparing words is enough because True and False
        // are single constants.
        EXPECT_EQ(ko_obj_equal_not_equal(KO_BINARY_OP_NOT_EQUAL, c.a, c.b), ko_obj_new_bool(!c.equal))
            << repr(c.a) << " != " << repr(c.b);
    }
}

// ---------------------------------------------------------------------------
// Index normalisation.

TEST_F(Runtime, GetIndex) {
    struct Case {
        ko_int_t index;
        size_t len;
        bool is_slice;
        ko_int_t want;  // -1: IndexError
    } cases[] = {
        {0, 3, false, 0}, {2, 3, false, 2}, {-1, 3, false, 2}, {-3, 3, false, 0},
        {3, 3, false, -1}, {-4, 3, false, -1}, {0, 0, false, -1},
        {5, 3, true, 3},  {-5, 3, true, 0}, {-1, 3, true, 2},  {3, 3, true, 3},
    };
    for (const Case &c : cases) {
        size_t got = 0;
        // caught() gives back the raised exception, or KO_OBJ_NULL when the call returned. With
        // length 3, index -1 becomes 2 and -4 becomes -1, which is out of range. A slice bound is
        // clamped instead of refused: 5 gives 3, the length itself, and -5 gives 0.
        ko_obj_t exc = caught([&] { got = ko_get_index(&ko_type_list, c.len, I(c.index), c.is_slice); });
        if (c.want < 0) {
            // rfind with start position 0 can match only at the very beginning, so this tests the
            // prefix and leaves the rest of the message open.
            EXPECT_EQ(error_of(exc).rfind("IndexError", 0), 0u) << c.index << " in " << c.len;
        } else {
            EXPECT_EQ(exc, KO_OBJ_NULL);
            EXPECT_EQ(got, (size_t)c.want) << c.index << " in " << c.len;
        }
    }
    // The type argument only supplies the name in the message. The float is refused although 1.0
    // has an integral value.
    ko_obj_t exc = caught([] { ko_get_index(&ko_type_tuple, 3, ko_obj_new_float(1.0f), false); });
    EXPECT_EQ(error_of(exc), "TypeError: tuple indices must be integers, not float");
}

TEST_F(Runtime, SubscriptMessages) {
    // The third argument picks the operation: KO_OBJ_SENTINEL loads, KO_OBJ_NULL deletes and any
    // other object is stored. Each one has its own message for a type without subscripts.
    EXPECT_EQ(error_of(caught([] { ko_obj_subscr(I(1), I(0), KO_OBJ_SENTINEL); })),
              "TypeError: 'int' object isn't subscriptable");
    EXPECT_EQ(error_of(caught([] { ko_obj_subscr(I(1), I(0), KO_OBJ_NULL); })),
              "TypeError: 'int' object doesn't support item deletion");
    EXPECT_EQ(error_of(caught([] { ko_obj_subscr(I(1), I(0), I(5)); })),
              "TypeError: 'int' object doesn't support item assignment");
}

// ---------------------------------------------------------------------------
// Small-int arithmetic at the edges of the range.

TEST_F(Runtime, SmallIntArithmetic) {
    // The range runs from -2**30 to 2**30 - 1, so it is not symmetric. 1 << 29 still fits, 1 << 30
    // is one past the maximum and needs a larger int, while -1 << 30 is exactly the minimum.
    const ko_int_t max = KO_SMALL_INT_MAX;
    const ko_int_t min = KO_SMALL_INT_MIN;
    struct Case {
        ko_binary_op_t op;
        ko_int_t a, b;
        // The expected value is text, so small ints, larger ints, floats, bools and tuples fit one
        // table, and results beyond the small range are compared by value.
        const char *want;
    } cases[] = {
        {KO_BINARY_OP_ADD, max, 1, "1073741824"},
        {KO_BINARY_OP_SUBTRACT, min, 1, "-1073741825"},
        {KO_BINARY_OP_ADD, min, -1, "-1073741825"},
        {KO_BINARY_OP_MULTIPLY, 1 << 20, 1 << 20, "1099511627776"},
        {KO_BINARY_OP_MULTIPLY, min, -1, "1073741824"},
        {KO_BINARY_OP_LSHIFT, 1, 40, "1099511627776"},
        {KO_BINARY_OP_LSHIFT, 1, 29, "536870912"},
        {KO_BINARY_OP_LSHIFT, 1, 30, "1073741824"},
        {KO_BINARY_OP_LSHIFT, -1, 30, "-1073741824"},
        {KO_BINARY_OP_RSHIFT, 1, 100, "0"},
        {KO_BINARY_OP_RSHIFT, -1, 100, "-1"},
        {KO_BINARY_OP_FLOOR_DIVIDE, 7, -2, "-4"},
        {KO_BINARY_OP_FLOOR_DIVIDE, -7, 2, "-4"},
        {KO_BINARY_OP_FLOOR_DIVIDE, min, -1, "1073741824"},
        {KO_BINARY_OP_MODULO, 7, -2, "-1"},
        {KO_BINARY_OP_MODULO, -7, 2, "1"},
        {KO_BINARY_OP_DIVMOD, -7, 2, "(-4, 1)"},
        {KO_BINARY_OP_POWER, 2, -1, "0.5"},
        {KO_BINARY_OP_POWER, 5, 0, "1"},
        {KO_BINARY_OP_POWER, 3, 20, "3486784401"},
        {KO_BINARY_OP_POWER, -2, 30, "1073741824"},
        {KO_BINARY_OP_POWER, -2, 29, "-536870912"},
        {KO_BINARY_OP_TRUE_DIVIDE, 7, 2, "3.5"},
        {KO_BINARY_OP_LESS, -1, 0, "True"},
        {KO_BINARY_OP_MORE_EQUAL, 3, 3, "True"},
        {KO_BINARY_OP_XOR, 5, 3, "6"},
        {KO_BINARY_OP_INPLACE_AND, 6, 3, "2"},
    };
    for (const Case &c : cases) {
        // Division rounds toward minus infinity, unlike C. 7 // -2 is -3.5 rounded down to -4, and
        // the remainder is 7 - (-2 * -4) = -1, with the sign of the divisor. -7 divided by 2 gives
        // -4 and remainder 1, which divmod returns as a pair.
        ko_obj_t r = ko_binary_op(c.op, I(c.a), I(c.b));
        EXPECT_EQ(repr(r), c.want) << "op " << c.op << " on " << c.a << ", " << c.b;
    }
}

TEST_F(Runtime, SmallIntUnaryEdges) {
    // The minimum has no positive counterpart in the small range: both -min and abs(min) are
    // 2**30, one more than the maximum, so the result must move to a larger int. Negating the
    // maximum stays in range.
    EXPECT_EQ(repr(ko_unary_op(KO_UNARY_OP_NEGATIVE, I(KO_SMALL_INT_MIN))), "1073741824");
    EXPECT_EQ(repr(ko_unary_op(KO_UNARY_OP_ABS, I(KO_SMALL_INT_MIN))), "1073741824");
    EXPECT_EQ(repr(ko_unary_op(KO_UNARY_OP_NEGATIVE, I(KO_SMALL_INT_MAX))), "-1073741823");
    EXPECT_EQ(repr(ko_unary_op(KO_UNARY_OP_INVERT, I(0))), "-1");
    EXPECT_EQ(ko_unary_op(KO_UNARY_OP_NOT, I(0)), ko_const_true);
    EXPECT_EQ(ko_unary_op(KO_UNARY_OP_BOOL, I(9)), ko_const_true);
    EXPECT_EQ(repr(ko_unary_op(KO_UNARY_OP_NEGATIVE, ko_const_true)), "-1");
}

// '%*d' % (-2**31, 5) asks for a left-adjusted field 2**31 - 1 wide (the magnitude of the
// most negative word, taken without overflow): far more than the heap, so MemoryError.
TEST_F(Runtime, StarWidthOfTheMostNegativeWord) {
    // The value lies below KO_SMALL_INT_MIN, so it takes an int object and not an immediate word.
    // The width comes first in the tuple, then the number to print.
    ko_obj_t items[2] = {ko_obj_new_int_from_ll(-2147483648LL), KO_OBJ_NEW_SMALL_INT(5)};
    ko_obj_t args = ko_obj_new_tuple(2, items);
    ko_obj_t fmt = ko_obj_new_str("%*d", 3);
    ko_obj_t exc = caught([&] { ko_binary_op(KO_BINARY_OP_MODULO, fmt, args); });
    EXPECT_EQ(type_of_exc(exc), &ko_type_MemoryError);
    // The same path with a width that fits: -4 means left-adjusted in 4 columns, so 5 is followed
    // by three spaces. The bar in the format makes the trailing padding visible. The tuple is
    // built anew from the changed array.
    items[0] = KO_OBJ_NEW_SMALL_INT(-4);
    EXPECT_EQ(repr(ko_binary_op(KO_BINARY_OP_MODULO, ko_obj_new_str("%*d|", 4), ko_obj_new_tuple(2, items))),
              "'5   |'");
}

TEST_F(Runtime, ArithmeticErrors) {
    struct Case {
        ko_binary_op_t op;
        ko_obj_t a, b;
        const char *want;
    } cases[] = {
        {KO_BINARY_OP_FLOOR_DIVIDE, I(1), I(0), "ZeroDivisionError: division by zero"},
        {KO_BINARY_OP_MODULO, I(1), I(0), "ZeroDivisionError: division by zero"},
        {KO_BINARY_OP_DIVMOD, I(7), I(0), "ZeroDivisionError: division by zero"},
        {KO_BINARY_OP_TRUE_DIVIDE, I(7), I(0), "ZeroDivisionError: division by zero"},
        {KO_BINARY_OP_LSHIFT, I(1), I(-1), "ValueError: negative shift count"},
        {KO_BINARY_OP_RSHIFT, I(1), I(-1), "ValueError: negative shift count"},
        {KO_BINARY_OP_ADD, I(1), ko_const_none, "TypeError: unsupported types for __add__: 'int', 'NoneType'"},
        {KO_BINARY_OP_INPLACE_SUBTRACT, ko_const_none, I(1),
         "TypeError: unsupported types for __sub__: 'NoneType', 'int'"},
        {KO_BINARY_OP_INPLACE_MAT_MULTIPLY, I(1), I(2), "TypeError: unsupported types for __matmul__: 'int', 'int'"},
        {KO_BINARY_OP_EXCEPTION_MATCH, I(1), I(5),
         "TypeError: catching classes that do not inherit from BaseException is not allowed"},
    };
    for (const Case &c : cases) {
        // An in-place operator reports the name of the plain one: INPLACE_SUBTRACT gives __sub__
        // and INPLACE_MAT_MULTIPLY gives __matmul__. The operand types are listed in source order,
        // so None - 1 names NoneType first.
        ko_obj_t exc = caught([&] { ko_binary_op(c.op, c.a, c.b); });
        EXPECT_EQ(error_of(exc), c.want) << "op " << c.op;
    }
}

TEST_F(Runtime, ContainsFallsBackToIteration) {
    ko_obj_t items[2] = {I(1), I(2)};
    ko_obj_t list = ko_obj_new_list(2, items);
    // The operands follow the source text, item first and container second, as in 2 in [1, 2].
    EXPECT_EQ(ko_binary_op(KO_BINARY_OP_IN, I(2), list), ko_const_true);
    EXPECT_EQ(ko_binary_op(KO_BINARY_OP_IN, I(3), list), ko_const_false);
    EXPECT_EQ(ko_binary_op(KO_BINARY_OP_NOT_IN, I(3), list), ko_const_true);
}

TEST_F(Runtime, Hashing) {
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    EXPECT_EQ(error_of(caught([&] { ko_unary_op(KO_UNARY_OP_HASH, list); })),
              "TypeError: unsupported type for __hash__: 'list'");
    ko_obj_t fun = KO_OBJ_FROM_PTR((void *)&ko_builtin_next_obj);
    // Only the kind of result is checked for a function, not its value. An int, by contrast, must
    // hash to itself.
    EXPECT_TRUE(KO_OBJ_IS_SMALL_INT(ko_unary_op(KO_UNARY_OP_HASH, fun)));
    EXPECT_EQ(ko_unary_op(KO_UNARY_OP_HASH, I(42)), I(42));
    ko_obj_t s = ko_obj_new_str("hello", 5);
    // A string object must hash as the interned string with the same text does. The two compare
    // equal, so with different hashes a dict could miss a key stored under the other form.
    EXPECT_EQ(ko_unary_op(KO_UNARY_OP_HASH, s), KO_OBJ_NEW_SMALL_INT(qstr_compute_hash((const uint8_t *)"hello", 5)));
}

TEST_F(Runtime, UnpackErrors) {
    ko_obj_t items[3] = {I(1), I(2), I(3)};
    ko_obj_t list = ko_obj_new_list(3, items);
    // Four slots, because one call below asks for four values even though the list has only three.
    ko_obj_t out[4];
    EXPECT_EQ(error_of(caught([&] { ko_unpack_sequence(list, 2, out); })),
              "ValueError: too many values to unpack (expected 2)");
    EXPECT_EQ(error_of(caught([&] { ko_unpack_sequence(list, 4, out); })),
              "ValueError: need more than 3 values to unpack");
    // The values are written in reverse: out[0] gets the last item and out[2] the first. Popping
    // them from a stack then yields them in the order of the assignment targets.
    ko_unpack_sequence(list, 3, out);
    EXPECT_EQ(out[2], I(1));  // the first item ends on top
    EXPECT_EQ(out[0], I(3));
    // a, *b, c = (1, 2, 3, 4)
    ko_obj_t items4[4] = {I(1), I(2), I(3), I(4)};
    // The second argument packs two counts: the low byte is the number of targets before the
    // starred one, the next byte the number after it. Here both are 1, so 1 | (1 << 8) is 257.
    // Three values come out, again reversed: c, then the list for b, then a.
    ko_unpack_ex(ko_obj_new_tuple(4, items4), 1 | (1 << 8), out);
    EXPECT_EQ(out[2], I(1));
    EXPECT_EQ(repr(out[1]), "[2, 3]");
    EXPECT_EQ(out[0], I(4));
}

// ---------------------------------------------------------------------------
// Argument binding, through hand-assembled functions that return their locals as a tuple.

namespace {

// A code block for `def f(<params>)` that returns the tuple of its first n_locals locals.
struct test_function_t {
    // The function object points straight into these two vectors. The struct must therefore
    // outlive every call of the function, and a vector that is changed afterwards may move and
    // leave the function with an old address.
    std::vector<uint8_t> code;
    std::vector<qstr_short_t> qstrs;
};

// Lays out the block as signature, sizes, name indexes and body. params lists the positional
// parameters first, then the keyword-only ones; n_def counts how many of the n_pos positional ones
// have defaults. n_locals also covers the locals for *args and **kwargs, which params leaves out.
// For def f(a, b=2) the counts are n_pos 2, n_kwonly 0, n_def 1 and n_locals 2.
ko_obj_t make_test_function(test_function_t &t, const std::vector<const char *> &params, size_t n_pos,
                            size_t n_kwonly, size_t n_def, unsigned flags, size_t n_locals, ko_obj_t def_pos,
                            ko_obj_t def_kw, size_t n_exc_stack = 0) {
    // The order of this table is fixed by the indexes written below: entry 0 is the file name,
    // entry 1 the function name, and parameter i sits at 2 + i.
    t.qstrs.clear();
    t.qstrs.push_back((qstr_short_t)qstr_from_str("test.py"));
    t.qstrs.push_back((qstr_short_t)qstr_from_str("f"));
    for (const char *p : params) {
        t.qstrs.push_back((qstr_short_t)qstr_from_str(p));
    }
    std::vector<uint8_t> info;
    info.push_back(1);  // the name: qstr-table index 1
    for (size_t i = 0; i < params.size(); ++i) {
        info.push_back((uint8_t)(2 + i));
    }
    // The state holds the locals, one stack slot for each local that the body pushes, and one slot
    // more. With two locals that is 2 + 2 + 1 = 5. A body that pushes deeper would need a larger
    // count.
    ko_bc_signature_t sig = {n_locals + n_locals + 1, n_exc_stack, flags, n_pos, n_kwonly, n_def};
    uint8_t buf[KO_BC_SIG_MAX_BYTES];
    // The encoder returns how many bytes it wrote, and only those are copied from the buffer.
    t.code.assign(buf, buf + ko_bc_encode_signature(buf, &sig));
    uint8_t sbuf[KO_BC_SIZE_MAX_BYTES];
    // The size field records the length of the info bytes, so the names have to be collected
    // before it is encoded, although they come after it in the block.
    t.code.insert(t.code.end(), sbuf, sbuf + ko_bc_encode_size(sbuf, info.size(), 0));
    t.code.insert(t.code.end(), info.begin(), info.end());
    for (size_t i = 0; i < n_locals; ++i) {
        // The number of the local is part of the opcode itself, so each load is one byte. For two
        // locals the body is load 0, load 1, BUILD_TUPLE 2, RETURN_VALUE.
        t.code.push_back((uint8_t)(KO_BC_LOAD_FAST_MULTI + i));
    }
    // From here on the block always ends in exactly three bytes. InvalidOpcodeEndsTheFrame removes
    // them one by one to put in its own body, so a change to this ending must be made there too.
    t.code.push_back(KO_BC_BUILD_TUPLE);
    t.code.push_back((uint8_t)n_locals);
    t.code.push_back(KO_BC_RETURN_VALUE);

    // Each function gets a module context of its own with empty globals. The body loads only
    // locals, so the name table is the only constant table that is filled in.
    ko_module_context_t *context = ko_obj_malloc(ko_module_context_t, &ko_type_module);
    context->module.globals = (ko_obj_dict_t *)KO_OBJ_TO_PTR(ko_obj_new_dict(0));
    context->constants.qstr_table = t.qstrs.data();
    ko_obj_t def_args[2] = {def_pos, def_kw};
    // With no defaults at all the function gets a null pointer. Otherwise it gets both slots, of
    // which one may be KO_OBJ_NULL: h(a, *, k=3) passes no positional tuple but a dict.
    return ko_obj_new_fun_bc(def_pos != KO_OBJ_NULL || def_kw != KO_OBJ_NULL ? def_args : nullptr, t.code.data(),
                             context, nullptr);
}

// An interned string as an object. It serves as a keyword name in argument arrays and as a key in
// dicts of keyword arguments.
ko_obj_t q(const char *s) {
    return KO_OBJ_NEW_QSTR(qstr_from_str(s));
}

}  // namespace

TEST_F(Runtime, BindPositionalAndDefaults) {
    test_function_t t;
    // def f(a, b=2)
    ko_obj_t two = I(2);
    ko_obj_t defaults = ko_obj_new_tuple(1, &two);
    ko_obj_t f = make_test_function(t, {"a", "b"}, 2, 0, 1, 0, 2, defaults, KO_OBJ_NULL);
    EXPECT_EQ(repr(ko_call_function_1(f, I(1))), "(1, 2)");
    EXPECT_EQ(repr(ko_call_function_2(f, I(1), I(5))), "(1, 5)");
    // Keyword arguments follow the positional ones as flat name and value pairs, and the call
    // counts pairs, not words: four words are 2 keywords. b comes first here, so the result (8, 7)
    // shows that values are placed by name and not by order.
    ko_obj_t kw_args[] = {q("b"), I(7), q("a"), I(8)};
    EXPECT_EQ(repr(ko_call_function_n_kw(f, 0, 2, kw_args)), "(8, 7)");
    // The number in the message depends on which limit was broken. With too few arguments it is
    // the required count, 2 - 1 = 1 because b has a default; with too many it is the full count,
    // 2.
    EXPECT_EQ(error_of(caught([&] { ko_call_function_0(f); })),
              "TypeError: function takes 1 positional arguments but 0 were given");
    ko_obj_t three[] = {I(1), I(2), I(3)};
    EXPECT_EQ(error_of(caught([&] { ko_call_function_n_kw(f, 3, 0, three); })),
              "TypeError: function takes 2 positional arguments but 3 were given");
    // Only the start is compared, since the address that follows differs between runs.
    EXPECT_EQ(repr(f).rfind("<function f at 0x", 0), 0u);
    EXPECT_EQ(ko_load_attr(f, KO_QSTR___name__), q("f"));
}

TEST_F(Runtime, BindKeywordErrors) {
    test_function_t t;
    // def f(a, b)
    ko_obj_t f = make_test_function(t, {"a", "b"}, 2, 0, 0, 0, 2, KO_OBJ_NULL, KO_OBJ_NULL);
    // b is bound by keyword, but a has neither a value nor a default. The message gives its
    // position, counted from 0.
    ko_obj_t b_only[] = {q("b"), I(1)};
    EXPECT_EQ(error_of(caught([&] { ko_call_function_n_kw(f, 0, 1, b_only); })),
              "TypeError: function missing required positional argument #0");
    // One positional argument followed by one pair: the 1 already fills a when the keyword a
    // arrives.
    ko_obj_t dup[] = {I(1), q("a"), I(2)};
    EXPECT_EQ(error_of(caught([&] { ko_call_function_n_kw(f, 1, 1, dup); })),
              "TypeError: function got multiple values for argument 'a'");
    ko_obj_t unexpected[] = {I(1), I(2), q("x"), I(3)};
    EXPECT_EQ(error_of(caught([&] { ko_call_function_n_kw(f, 2, 1, unexpected); })),
              "TypeError: unexpected keyword argument 'x'");
}

TEST_F(Runtime, BindKeywordOnly) {
    test_function_t t;
    // def f(*, k)
    ko_obj_t f = make_test_function(t, {"k"}, 0, 1, 0, 0, 1, KO_OBJ_NULL, KO_OBJ_NULL);
    // With no keywords in the call the message does not name the argument. The call of g below
    // does pass a keyword, only not k, and there the message names k.
    EXPECT_EQ(error_of(caught([&] { ko_call_function_0(f); })), "TypeError: function missing keyword-only argument");
    ko_obj_t x[] = {q("x"), I(1)};
    EXPECT_EQ(error_of(caught([&] { ko_call_function_n_kw(f, 0, 1, x); })),
              "TypeError: unexpected keyword argument 'x'");
    ko_obj_t k[] = {q("k"), I(4)};
    EXPECT_EQ(repr(ko_call_function_n_kw(f, 0, 1, k)), "(4,)");

    // def g(a, *, k)
    test_function_t t2;
    ko_obj_t g = make_test_function(t2, {"a", "k"}, 1, 1, 0, 0, 2, KO_OBJ_NULL, KO_OBJ_NULL);
    ko_obj_t a_kw[] = {q("a"), I(1)};
    EXPECT_EQ(error_of(caught([&] { ko_call_function_n_kw(g, 0, 1, a_kw); })),
              "TypeError: function missing required keyword argument 'k'");

    // def h(a, *, k=3): the keyword-only defaults dict
    test_function_t t3;
    ko_obj_t kw_defaults = ko_obj_new_dict(1);
    // The defaults of keyword-only parameters are looked up by name, so the dict is keyed by the
    // interned parameter name.
    ko_obj_dict_store(kw_defaults, q("k"), I(3));
    // n_def stays 0 because it counts positional defaults only. SCOPE_FLAG_DEFKWARGS tells the
    // binding code that a dict of keyword defaults comes with the function.
    ko_obj_t h = make_test_function(t3, {"a", "k"}, 1, 1, 0, SCOPE_FLAG_DEFKWARGS, 2, KO_OBJ_NULL, kw_defaults);
    EXPECT_EQ(repr(ko_call_function_1(h, I(1))), "(1, 3)");
}

TEST_F(Runtime, BindStarArgs) {
    test_function_t t;
    // def f(*a, **k): locals are a, k
    ko_obj_t f = make_test_function(t, {}, 0, 0, 0, SCOPE_FLAG_VARARGS | SCOPE_FLAG_VARKEYWORDS, 2, KO_OBJ_NULL,
                                    KO_OBJ_NULL);
    // With nothing left over, the two locals are still bound, to an empty tuple and an empty dict.
    EXPECT_EQ(repr(ko_call_function_0(f)), "((), {})");
    ko_obj_t args[] = {I(1), I(2), q("x"), I(3)};
    EXPECT_EQ(repr(ko_call_function_n_kw(f, 2, 1, args)), "((1, 2), {'x': 3})");

    // def g(a, *rest): surplus positionals, with a keyword that names the bound one
    test_function_t t2;
    // Two locals but one named parameter: rest has its place after a and gets a tuple of what a
    // did not take.
    ko_obj_t g = make_test_function(t2, {"a"}, 1, 0, 0, SCOPE_FLAG_VARARGS, 2, KO_OBJ_NULL, KO_OBJ_NULL);
    ko_obj_t three[] = {I(1), I(2), I(3)};
    EXPECT_EQ(repr(ko_call_function_n_kw(g, 3, 0, three)), "(1, (2, 3))");
    // The surplus 2 goes to rest without error, but a already holds 1, so its keyword is a second
    // value even for a function that accepts extra positionals.
    ko_obj_t dup[] = {I(1), I(2), q("a"), I(3)};
    EXPECT_EQ(error_of(caught([&] { ko_call_function_n_kw(g, 2, 1, dup); })),
              "TypeError: function got multiple values for argument 'a'");
}

TEST_F(Runtime, StarCallExpandsIterables) {
    test_function_t t;
    ko_obj_t f = make_test_function(t, {}, 0, 0, 0, SCOPE_FLAG_VARARGS | SCOPE_FLAG_VARKEYWORDS, 2, KO_OBJ_NULL,
                                    KO_OBJ_NULL);
    // f(0, *[1, 2], *(3,), **{'k': 4}): function, positionals, one ** pair, star mask 0b110
    ko_obj_t list_items[] = {I(1), I(2)};
    ko_obj_t tuple_items[] = {I(3)};
    ko_obj_t d = ko_obj_new_dict(1);
    ko_obj_dict_store(d, q("k"), I(4));
    // Three positional slots follow the function, then the pair for **, marked by a null key, and
    // last the star mask. Its bit i belongs to positional slot i: 6 is binary 110, so slot 0 is
    // passed as it is and slots 1 and 2, the list and the tuple, are expanded.
    ko_obj_t args[] = {f, I(0), ko_obj_new_list(2, list_items), ko_obj_new_tuple(1, tuple_items),
                       KO_OBJ_NULL, d, KO_OBJ_NEW_SMALL_INT(6)};
    // The counts are packed as positionals in the low byte and pairs in the next, 3 | (1 << 8) =
    // 259. They count slots before expansion; afterwards the function sees four positionals.
    EXPECT_EQ(repr(ko_call_method_n_kw_var(false, 3 | (1 << 8), args)), "((0, 1, 2, 3), {'k': 4})");
}

TEST_F(Runtime, CallingANonCallable) {
    EXPECT_EQ(error_of(caught([] { ko_call_function_0(I(3)); })), "TypeError: 'int' object isn't callable");
    EXPECT_FALSE(ko_obj_is_callable(I(3)));
    EXPECT_TRUE(ko_obj_is_callable(KO_OBJ_FROM_PTR((void *)&ko_builtin_next_obj)));
}

TEST_F(Runtime, NamesAndModules) {
    EXPECT_EQ(error_of(caught([] { ko_load_global(qstr_from_str("nope")); })),
              "NameError: name 'nope' isn't defined");
    ko_store_name(qstr_from_str("x"), I(5));
    EXPECT_EQ(ko_load_name(qstr_from_str("x")), I(5));
    ko_obj_t m = ko_obj_new_module(qstr_from_str("mymod"));
    // Asking again for a name that is already registered gives back the same module object,
    // compared here by word, and not a second one.
    EXPECT_EQ(ko_obj_new_module(qstr_from_str("mymod")), m);  // already loaded
    EXPECT_EQ(repr(m), "<module 'mymod'>");
    ko_store_attr(m, qstr_from_str("y"), I(6));
    EXPECT_EQ(ko_load_attr(m, qstr_from_str("y")), I(6));
    EXPECT_EQ(error_of(caught([&] { ko_load_attr(m, qstr_from_str("z")); })),
              "AttributeError: 'module' object has no attribute 'z'");
}

TEST_F(Runtime, MakeRaiseObj) {
    // The function returns the exception to raise and does not raise it itself, so no caught() is
    // needed, not even for the TypeError about a bad operand.
    EXPECT_EQ(error_of(ko_make_raise_obj(I(5))), "TypeError: exceptions must derive from BaseException");
    // A class is turned into a new instance, while an instance passes through unchanged, so its
    // identity survives the raise.
    ko_obj_t exc = ko_make_raise_obj(KO_OBJ_FROM_PTR((void *)&ko_type_ValueError));
    EXPECT_TRUE(ko_obj_is_exception_instance(exc));
    EXPECT_EQ(ko_make_raise_obj(exc), exc);
}

TEST_F(Runtime, PendingKeyboardInterrupt) {
    ko_sched_keyboard_interrupt();
    EXPECT_TRUE(ko_hal_is_interrupted());
    // Printing stays silent while an interrupt is pending.
    EXPECT_EQ(repr(I(5)), "");
    // Raising the interrupt also clears it, so the silent print above has to be checked first. The
    // second call below then finds nothing pending.
    ko_obj_t exc = caught([] { ko_handle_pending(true); });
    // The interrupt is one object kept in the VM state, so it can be recognised by comparing
    // words.
    EXPECT_EQ(exc, KO_OBJ_FROM_PTR(KO_STATE_VM(ko_kbd_exception)));
    EXPECT_FALSE(ko_hal_is_interrupted());
    EXPECT_EQ(caught([] { ko_handle_pending(true); }), KO_OBJ_NULL);
    ko_sched_keyboard_interrupt();
    ko_handle_pending(false);  // dropped
    EXPECT_FALSE(ko_hal_is_interrupted());
}

TEST_F(Runtime, RecursionCheck) {
    // Half of what is already in use is a limit that this very frame exceeds, so the check fails
    // at once, whatever depth the test runner calls from and without any real recursion.
    ko_stack_set_limit(ko_stack_usage() / 2);
    ko_obj_t exc = caught([] { ko_stack_check(); });
    ko_stack_set_limit(256 * 1024);  // printing checks the stack too
    EXPECT_EQ(error_of(exc), "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(caught([] { ko_stack_check(); }), KO_OBJ_NULL);
}

// ---------------------------------------------------------------------------
// The interpreter loop on compiled code: tracebacks, and generator frames driven directly
// (suspension, resumption with a sent value, an injected exception, yield from).

namespace {

// Compiles and runs `src` as a module whose globals are a new dict; returns the dict.
ko_obj_t run_source(const char *src) {
    ko_obj_t globals = ko_obj_new_dict(0);
    ko_lexer_t *lex = ko_lexer_new_from_str_len(qstr_from_str("test.py"), src, strlen(src), 0);
    ko_obj_dict_t *g = (ko_obj_dict_t *)KO_OBJ_TO_PTR(globals);
    // The same dict serves as globals and locals, as it does for module code, so top-level
    // assignments end up in the dict that is returned.
    ko_parse_compile_execute(lex, KO_PARSE_FILE_INPUT, g, g);
    return globals;
}

ko_obj_t global_of(ko_obj_t globals, const char *name) {
    return ko_obj_dict_get(globals, KO_OBJ_NEW_QSTR(qstr_from_str(name)));
}

// A heap frame for a generator function, with its arguments bound.
ko_code_state_t *new_generator_frame(ko_obj_t fun, size_t n_args, const ko_obj_t *args) {
    ko_obj_fun_bc_t *f = (ko_obj_fun_bc_t *)KO_OBJ_TO_PTR(fun);
    size_t n_state, n_exc_stack;
    ko_bc_decode_state_size(f->bytecode, &n_state, &n_exc_stack);
    // One block holds the frame header, the n_state object slots and, after them, the exception
    // stack. Both counts come from the function's own bytecode, so the frame fits exactly that
    // function.
    ko_code_state_t *cs = (ko_code_state_t *)m_malloc(sizeof(ko_code_state_t) + n_state * sizeof(ko_obj_t) +
                                                      n_exc_stack * sizeof(ko_exc_stack_t));
    // These two fields must be set before the setup call, which receives only the frame and the
    // arguments and so can learn the function and the state size from nowhere else.
    cs->fun_bc = f;
    cs->n_state = (uint16_t)n_state;
    ko_setup_code_state(cs, n_args, 0, args);
    return cs;
}

// Resumes a generator frame with `send` at the top of its stack (unless it has not started).
ko_vm_return_kind_t resume(ko_code_state_t *cs, ko_obj_t send, ko_obj_t inject = KO_OBJ_NULL) {
    // Before the first run the stack is empty and sp lies below the state, so there is no slot to
    // write and send is ignored. After a yield the top slot holds the yielded value; overwriting
    // it makes send the result of the yield expression.
    if (cs->sp >= cs->state) {
        *cs->sp = send;
    }
    ko_obj_dict_t *old = ko_globals_get();
    // The frame must look up names in the globals of its own module. The interpreter loop reports
    // an exception through its return kind, so the old globals are put back in that case as well.
    ko_globals_set(cs->fun_bc->context->module.globals);
    ko_vm_return_kind_t kind = ko_execute_bytecode(cs, inject);
    ko_globals_set(old);
    return kind;
}

}  // namespace

TEST_F(Runtime, TracebackLinesAndReraise) {
    const char *src =
        "def f():\n"
        "    a = 1\n"
        "    b = 2\n"
        "    return a / 0\n"
        "def g():\n"
        "    try:\n"
        "        f()\n"
        "    except ZeroDivisionError:\n"
        "        raise\n"
        "g()\n";
    ko_obj_t exc = caught([&] { run_source(src); });
    ASSERT_TRUE(ko_obj_is_exception_instance(exc));
    size_t n;
    size_t *tb;
    // n counts words, not entries: each entry has a file name, a line and a block name, so three
    // entries make 9. The line of entry i is at tb[3 * i + 1], the block name right after it.
    ko_obj_exception_get_traceback(exc, &n, &tb);
    // Innermost first: f line 4, g line 7 (the bare raise adds nothing), the module line 10.
    ASSERT_EQ(n, 9u);
    EXPECT_EQ(tb[1], 4u);
    EXPECT_STREQ(qstr_str(tb[2]), "f");
    EXPECT_EQ(tb[4], 7u);
    EXPECT_STREQ(qstr_str(tb[5]), "g");
    EXPECT_EQ(tb[7], 10u);
    EXPECT_STREQ(qstr_str(tb[8]), "<module>");
    EXPECT_STREQ(qstr_str(tb[0]), "test.py");
}

TEST_F(Runtime, GeneratorFrameYieldsAndResumes) {
    ko_obj_t globals = run_source(
        "def gen(a):\n"
        "    total = a\n"
        "    try:\n"
        "        while True:\n"
        "            x = yield total\n"
        "            if x is None:\n"
        "                break\n"
        "            total += x\n"
        "    finally:\n"
        "        total = -total\n"
        "    return total\n");
    ko_obj_t arg = KO_OBJ_NEW_SMALL_INT(10);
    ko_code_state_t *cs = new_generator_frame(global_of(globals, "gen"), 1, &arg);
    // The first resume runs from the start of the function to the first yield, so the value that
    // comes out is the argument, 10.
    ASSERT_EQ(resume(cs, ko_const_none), KO_VM_RETURN_YIELD);
    EXPECT_EQ(*cs->sp, I(10));
    // The open try block is recorded in the frame itself. That is how the finally clause still
    // runs when a later resume leaves the loop.
    EXPECT_EQ(cs->exc_sp_idx, 1u);  // inside the try
    // Each sent number is added before the next yield: 10 + 5 = 15, then 15 + 7 = 22. None breaks
    // the loop, and the finally clause negates the total before the return, giving -22.
    ASSERT_EQ(resume(cs, I(5)), KO_VM_RETURN_YIELD);
    EXPECT_EQ(*cs->sp, I(15));
    ASSERT_EQ(resume(cs, I(7)), KO_VM_RETURN_YIELD);
    EXPECT_EQ(*cs->sp, I(22));
    ASSERT_EQ(resume(cs, ko_const_none), KO_VM_RETURN_NORMAL);  // break, finally, return
    EXPECT_EQ(*cs->sp, I(-22));
}

TEST_F(Runtime, GeneratorFrameInjectedException) {
    ko_obj_t globals = run_source(
        "def gen():\n"
        "    try:\n"
        "        yield 1\n"
        "    except ValueError as e:\n"
        "        yield e.args[0]\n"
        "    yield 3\n");
    ko_code_state_t *cs = new_generator_frame(global_of(globals, "gen"), 0, nullptr);
    ASSERT_EQ(resume(cs, ko_const_none), KO_VM_RETURN_YIELD);
    EXPECT_EQ(*cs->sp, I(1));
    ko_obj_t exc_arg = I(42);
    ko_obj_t exc = ko_obj_new_exception_args(&ko_type_ValueError, 1, &exc_arg);
    // The exception is raised at the yield where the frame is suspended, so the sent None goes
    // unused. The handler matches it and yields its first argument, which makes this resume end in
    // a yield and not in an exception.
    ASSERT_EQ(resume(cs, ko_const_none, exc), KO_VM_RETURN_YIELD);  // caught inside
    EXPECT_EQ(*cs->sp, I(42));
    // An injected class is instantiated; uncaught, it ends the frame with exception-kind.
    ASSERT_EQ(resume(cs, ko_const_none, KO_OBJ_FROM_PTR((void *)&ko_type_KeyError)), KO_VM_RETURN_EXCEPTION);
    // Where the result lies depends on the return kind: a yielded or returned value is at the top
    // of the stack, an exception is in state[0].
    EXPECT_TRUE(ko_obj_exception_match(cs->state[0], &ko_type_KeyError));
}

TEST_F(Runtime, GeneratorFrameYieldFromAnIterator) {
    ko_obj_t globals = run_source(
        "def gen(items):\n"
        "    r = yield from items\n"
        "    yield 'done'\n");
    ko_obj_t items[2] = {I(1), I(2)};
    // The generator receives an iterator and not the list itself, and the frame draws the items
    // from it one resume at a time.
    ko_obj_t iter = ko_getiter(ko_obj_new_list(2, items), nullptr);
    ko_code_state_t *cs = new_generator_frame(global_of(globals, "gen"), 1, &iter);
    ASSERT_EQ(resume(cs, ko_const_none), KO_VM_RETURN_YIELD);
    EXPECT_EQ(*cs->sp, I(1));
    ASSERT_EQ(resume(cs, ko_const_none), KO_VM_RETURN_YIELD);
    EXPECT_EQ(*cs->sp, I(2));
    // This resume finds the iterator used up. The yield from ends without yielding anything
    // itself, and the same resume runs on to the next yield.
    ASSERT_EQ(resume(cs, ko_const_none), KO_VM_RETURN_YIELD);
    EXPECT_EQ(repr(*cs->sp), "'done'");
    ASSERT_EQ(resume(cs, ko_const_none), KO_VM_RETURN_NORMAL);
}

TEST_F(Runtime, InvalidOpcodeEndsTheFrame) {
    test_function_t t;
    // The last argument reserves one exception stack entry, which SETUP_EXCEPT in the new body
    // needs. With no parameters and no locals, the old body is only the three closing bytes.
    ko_obj_t f = make_test_function(t, {}, 0, 0, 0, 0, 0, KO_OBJ_NULL, KO_OBJ_NULL, 1);
    // Replace the body with a byte that is not an opcode, inside a try block.
    t.code.pop_back();
    t.code.pop_back();
    t.code.pop_back();
    t.code.push_back(KO_BC_SETUP_EXCEPT);
    t.code.push_back(1);
    t.code.push_back(0x01);  // not an opcode
    t.code.push_back(KO_BC_RETURN_VALUE);
    ko_obj_fun_bc_t *fun = (ko_obj_fun_bc_t *)KO_OBJ_TO_PTR(f);
    // Three bytes were removed and four added, so the vector may have moved. The function still
    // has the address it was created with and must be given the current one.
    fun->bytecode = t.code.data();
    // The error reaches the caller although the bad byte lies inside an open try block: the frame
    // ends and its handler is not entered.
    EXPECT_EQ(error_of(caught([&] { ko_call_function_0(f); })), "NotImplementedError: opcode");
}

// Calls between bytecode functions run in one invocation of the loop up to a nesting depth,
// deeper ones through the normal call path; returns, exceptions, handlers and finally blocks
// must behave the same across both, with the Python stack back where it was afterwards.
class RuntimeDeepCalls : public Runtime {
protected:
    // Needs room for long chains of live frames: catcher(100, 3, 120) nests 101 frames of catcher
    // and then 121 of thrower before the exception is raised.
    size_t pystack_bytes() const override { return 64 * 1024; }
};

TEST_F(RuntimeDeepCalls, ReturnsAndExceptionsAcrossNestingDepths) {
    ko_obj_t globals = run_source(
        "log = []\n"
        "def depth(n):\n"
        "    return 0 if n == 0 else 1 + depth(n - 1)\n"
        "def thrower(n, at):\n"
        "    try:\n"
        "        if n == 0:\n"
        "            raise ValueError(at)\n"
        "        return thrower(n - 1, at)\n"
        "    finally:\n"
        "        if n % 25 == 0:\n"
        "            log.append(n)\n"
        "def catcher(n, catch_at, raise_depth):\n"
        "    if n == catch_at:\n"
        "        try:\n"
        "            return catcher(n - 1, catch_at, raise_depth)\n"
        "        except ValueError as e:\n"
        "            return ('caught', n, e.args[0])\n"
        "    if n == 0:\n"
        "        return thrower(raise_depth, 'deep')\n"
        "    return catcher(n - 1, catch_at, raise_depth)\n"
        "def kw(a, *, b=0, **rest):\n"
        "    return a + b + len(rest)\n"
        "def kwchain(n):\n"
        "    return kw(n, b=1, x=2) if n == 0 else kwchain(n - 1) + kw(a=n)\n"
        "results = [depth(10), depth(47), depth(48), depth(49), depth(200)]\n"
        "results.append(catcher(10, 5, 3))\n"
        "results.append(catcher(100, 70, 100))\n"
        "results.append(catcher(100, 3, 120))\n"
        "results.append(kwchain(120))\n"
        "try:\n"
        "    thrower(130, 'top')\n"
        "except ValueError as e:\n"
        "    results.append(e.args)\n"
        "results.append(log)\n");
    size_t pystack_used = ko_pystack_usage();
    // kwchain(120) starts from kw(0, b=1, x=2) = 0 + 1 + 1 = 2 and adds 1 to 120, which is 7260,
    // giving 7262. The log fills from the innermost frame outward: thrower(3) adds only 0, the
    // calls with 100 and 120 each add 0 to 100 in steps of 25, and thrower(130) also adds 125.
    EXPECT_EQ(repr(global_of(globals, "results")),
              "[10, 47, 48, 49, 200, ('caught', 5, 'deep'), ('caught', 70, 'deep'), ('caught', 3, 'deep'), 7262, "
              "('top',), [0, 0, 25, 50, 75, 100, 0, 25, 50, 75, 100, 0, 25, 50, 75, 100, 125]]");
    EXPECT_EQ(ko_pystack_usage(), pystack_used);
}

TEST_F(RuntimeDeepCalls, BindingErrorsAreRaisedAtTheCall) {
    const char *src =
        "def f(a):\n"
        "    return a\n"
        "def g(n):\n"
        "    if n == 0:\n"
        "        return f()\n"
        "    return g(n - 1)\n"
        "g(60)\n";
    ko_obj_t exc = caught([&] { run_source(src); });
    // Binding the arguments of f fails before any line of f runs, so f has no entry in the
    // traceback and the innermost one is the call in g.
    EXPECT_EQ(error_of(exc), "TypeError: function takes 1 positional arguments but 0 were given");
    size_t n;
    size_t *tb;
    ko_obj_exception_get_traceback(exc, &n, &tb);
    ASSERT_GE(n, 6u);
    EXPECT_EQ(tb[1], 5u);  // the call in g, not a line of f
    EXPECT_STREQ(qstr_str(tb[2]), "g");
    EXPECT_EQ(n, 3u * 62);  // 61 frames of g and the module
    // No Python call is active at this point, so every frame that the exception passed through
    // must have been given back.
    EXPECT_EQ(ko_pystack_usage(), 0u);
}

// A keyboard interrupt from outside the interpreter (here a timer signal) is raised at the
// next pending check, which every loop passes.
namespace {

// Runs `src`, interrupting it after 50 ms; returns what it raised.
ko_obj_t run_interrupted(const char *src) {
    // The source must still be looping when the 50 ms are over. If it ends without raising, the
    // result is KO_OBJ_NULL.
    return caught_with_interrupt_after(50, [&] { run_source(src); });
}

}  // namespace

TEST_F(Runtime, KeyboardInterruptStopsEveryKindOfLoop) {
    // Apart from the count to 10 ** 9, which takes far longer than the timer, none of these ends
    // by itself. They differ in how the loop goes round: by a plain jump, a test, an iterator, a
    // call, a finally block or a break from an inner loop.
    const char *loops[] = {
        "while True:\n    pass\n",
        "x = 1\nwhile x:\n    x = 1\n",
        "def f():\n    while True:\n        pass\nf()\n",
        "for i in range(10 ** 9):\n    pass\n",
        "def g():\n    return 1\nwhile True:\n    g()\n",
        "while True:\n    try:\n        pass\n    finally:\n        pass\n",
        "while 1:\n    for i in range(10):\n        if i > 5:\n            break\n",
    };
    for (const char *src : loops) {
        ko_obj_t exc = run_interrupted(src);
        EXPECT_EQ(exc, KO_OBJ_FROM_PTR(KO_STATE_VM(ko_kbd_exception))) << src;
        // The flag must be clear again, or the next source in the table would be interrupted as
        // soon as it started.
        EXPECT_FALSE(ko_hal_is_interrupted());
    }
    // A program that catches the interrupt goes on.
    ko_obj_t exc = run_interrupted(
        "n = 0\n"
        "try:\n"
        "    while True:\n"
        "        n += 1\n"
        "except KeyboardInterrupt:\n"
        "    n = -1\n");
    // The loop in this program can end only through the interrupt, so coming back without an
    // exception means that the handler took it.
    EXPECT_EQ(exc, KO_OBJ_NULL);
}

// An exception that reaches a handler in a called frame by a non-local exit (here a name
// lookup failing inside a native call's argument list) must not leave that frame outside
// the Python stack the collector scans: with a collection before every allocation, objects
// referenced only by the frame survive the handler's traceback allocation.
TEST_F(Runtime, HandlerInCalledFrameKeepsItsObjectsUnderCollectionStress) {
    // Stress mode is on while the source is compiled as well as while it runs, and it is switched
    // off before the result is printed.
    gc_set_stress(true);
    ko_obj_t globals = run_source(
        "def show(name, *args, **kw):\n"
        "    shown = [a * 2 for a in args]\n"
        "    try:\n"
        "        print(name, shown, sorted(kw), undefined_name)\n"
        "    except NameError:\n"
        "        return [name, shown, sorted(kw), args]\n"
        "results = [show('a', 1, 2, x=1, y=2) for i in range(3)]\n");
    gc_set_stress(false);
    // Arguments are evaluated left to right, so undefined_name fails when shown and the sorted
    // list have already been computed. The handler then rebuilds its answer from the locals of the
    // frame: args is (1, 2), shown its doubled list [2, 4], and kw gives the names x and y. An
    // object collected too early would show up as a wrong value here.
    EXPECT_EQ(repr(global_of(globals, "results")),
              "[['a', [2, 4], ['x', 'y'], (1, 2)], ['a', [2, 4], ['x', 'y'], (1, 2)], ['a', [2, 4], ['x', 'y'], (1, 2)]]");
}
