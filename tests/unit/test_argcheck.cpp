// Argument-count checks, the table parser and the validators, with their exact messages.
#include <gtest/gtest.h>

#include <functional>

#include "exception_text.h"
#include "heap_fixture.h"
#include "py/argcheck.h"

namespace {

// Runs the argument-count check, the table-driven parser and the value validators, and compares
// what each one raises with an expected type name and message. Calls go through catch_exception,
// which turns a raise into a RaisedException, so the tests compare plain strings. The count and
// validator tests walk tables of cases where a null expectation means the call must succeed. The
// parser tests share one parameter table, allowed_args, and look at the values written back. The
// base fixture gives each test its own heap.
class ArgTest : public HeapFixture {};

// A small int is encoded in the object handle itself, so equal numbers give equal handles and the
// tests can compare parsed values with EXPECT_EQ.
ko_obj_t si(ko_int_t v) { return KO_OBJ_NEW_SMALL_INT(v); }

// One call shape against one signature: n_args and n_kw describe the call, while min, max and kw
// are packed by KO_OBJ_FUN_MAKE_SIG.
struct SigCase {
    size_t n_args, n_kw;
    size_t min, max;
    bool kw;
    const char *message;  // nullptr: accepted
};

// The wording depends on the signature. With min equal to max the message gives the exact count;
// with a range it gives the shortfall or the upper limit, so 0 arguments for 2-4 reports 2 missing
// and 5 reports at most 4.
TEST_F(ArgTest, CountCheck) {
    const SigCase cases[] = {
        {1, 0, 1, 1, false, nullptr},
        {2, 0, 1, 1, false, "function takes 1 positional arguments but 2 were given"},
        {0, 0, 2, 2, false, "function takes 2 positional arguments but 0 were given"},
        // The keyword error comes before any count error.
        {5, 1, 1, 1, false, "function doesn't take keyword arguments"},
        {0, 1, 0, 3, true, nullptr},
        {0, 0, 2, 4, false, "function missing 2 required positional arguments"},
        {5, 0, 2, 4, false, "function expected at most 4 arguments, got 5"},
        {3, 0, 2, KO_OBJ_FUN_ARGS_MAX, false, nullptr},
    };
    for (const SigCase &c : cases) {
        RaisedException e = catch_exception(
            [&] { ko_arg_check_num_sig(c.n_args, c.n_kw, KO_OBJ_FUN_MAKE_SIG(c.min, c.max, c.kw)); });
        if (c.message == nullptr) {
            EXPECT_FALSE(e.raised) << e.message;
        } else {
            EXPECT_EQ(e.type, "TypeError");
            EXPECT_EQ(e.message, c.message);
        }
    }
}

// A parser-based function (value, *, flag=False, key=None) with `value` required.
const ko_arg_t allowed_args[] = {
    {KO_QSTR_value, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
    {KO_QSTR_step, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_INT(7)}},
    {KO_QSTR_key, KO_ARG_KW_ONLY | KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
};

// args holds the n_pos positional values first, then n_kw pairs of name and value, so its length
// is n_pos + 2 * n_kw. vals needs one slot per entry of allowed_args, which is three.
RaisedException parse(size_t n_pos, size_t n_kw, const ko_obj_t *args, ko_arg_val_t *vals) {
    return catch_exception(
        [&] { ko_arg_parse_all_kw_array(n_pos, n_kw, args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals); });
}

TEST_F(ArgTest, TableParserTakesPositionalKeywordAndDefaults) {
    ko_arg_val_t vals[3];
    // One positional and one pair: value gets 1, key gets 3, and step, left out, falls back to its
    // default of 7.
    const ko_obj_t args[] = {si(1), KO_OBJ_NEW_QSTR(KO_QSTR_key), si(3)};
    EXPECT_FALSE(parse(1, 1, args, vals).raised);
    EXPECT_EQ(vals[0].u_obj, si(1));
    EXPECT_EQ(vals[1].u_obj, si(7));
    EXPECT_EQ(vals[2].u_obj, si(3));

    // A required parameter may also come by keyword. vals is reused on purpose: its last slot
    // still holds 3 from the first call, so finding None there shows that the default was written.
    const ko_obj_t by_name[] = {KO_OBJ_NEW_QSTR(KO_QSTR_value), si(5)};
    EXPECT_FALSE(parse(0, 1, by_name, vals).raised);
    EXPECT_EQ(vals[0].u_obj, si(5));
    EXPECT_EQ(vals[2].u_obj, ko_const_none);
}

TEST_F(ArgTest, TableParserErrors) {
    ko_arg_val_t vals[3];
    // A null args is fine here because both counts are zero.
    RaisedException e = parse(0, 0, nullptr, vals);
    EXPECT_EQ(e.message, "'value' argument required");

    // A keyword-only parameter given positionally.
    const ko_obj_t three[] = {si(1), si(2), si(3)};
    e = parse(3, 0, three, vals);
    EXPECT_EQ(e.message, "extra positional arguments given");

    // One more value than the table has entries, which gives the same message as filling a
    // keyword-only slot.
    const ko_obj_t four[] = {si(1), si(2), si(3), si(4)};
    e = parse(4, 0, four, vals);
    EXPECT_EQ(e.message, "extra positional arguments given");
}

TEST_F(ArgTest, TableParserKeywordErrors) {
    ko_arg_val_t vals[3];
    // A parameter given both positionally and by keyword is an unexpected keyword.
    const ko_obj_t twice[] = {si(1), KO_OBJ_NEW_QSTR(KO_QSTR_value), si(2)};
    RaisedException e = parse(1, 1, twice, vals);
    EXPECT_EQ(e.message, "unexpected keyword argument 'value'");
    // The positional 1 satisfies value, so the unknown name is the only thing wrong with this
    // call.
    const ko_obj_t unknown[] = {si(1), KO_OBJ_NEW_QSTR(KO_QSTR_end), si(2)};
    e = parse(1, 1, unknown, vals);
    EXPECT_EQ(e.message, "unexpected keyword argument 'end'");
}

// std::function lets lambdas of different types share one array. When type is null, message is not
// read.
struct ValidatorCase {
    std::function<void()> call;
    const char *type;  // nullptr: accepted
    const char *message;
};

// The count is passed separately because the array decays to a pointer. The EXPECT checks do not
// stop the loop, so one failing row does not hide later ones.
void check_cases(const ValidatorCase *cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        RaisedException e = catch_exception(cases[i].call);
        if (cases[i].type == nullptr) {
            EXPECT_FALSE(e.raised) << e.type << ": " << e.message;
        } else {
            EXPECT_EQ(e.type, cases[i].type);
            EXPECT_EQ(e.message, cases[i].message);
        }
    }
}

// Bounds are inclusive: 3 passes a minimum of 3, and 1.0 passes the range 0-1 while 1.01 does not.
// The index check differs from the other range checks in raising IndexError.
TEST_F(ArgTest, Validators) {
    const qstr name = KO_QSTR_value;
    const ValidatorCase cases[] = {
        {[&] { ko_arg_validate_int_min(3, 3, name); }, nullptr, nullptr},
        {[&] { ko_arg_validate_int_min(2, 3, name); }, "ValueError", "value must be >= 3"},
        {[&] { ko_arg_validate_int_max(-1, -2, name); }, "ValueError", "value must be <= -2"},
        {[&] { ko_arg_validate_int(4, 5, name); }, "ValueError", "value must be 5"},
        {[&] { ko_arg_validate_int_range(11, 0, 10, name); }, "ValueError", "value must be 0-10"},
        {[&] { ko_arg_validate_int_range(-1, 0, 10, name); }, "ValueError", "value must be 0-10"},
        {[&] { ko_arg_validate_float_range(1.0f, 0, 1, name); }, nullptr, nullptr},
        {[&] { ko_arg_validate_float_range(1.01f, 0, 1, name); }, "ValueError", "value must be 0-1"},
        {[&] { ko_arg_validate_length_min(1, 2, name); }, "ValueError", "value length must be >= 2"},
        {[&] { ko_arg_validate_length_max(3, 2, name); }, "ValueError", "value length must be <= 2"},
        {[&] { ko_arg_validate_length(3, 2, name); }, "ValueError", "value length must be 2"},
        {[&] { ko_arg_validate_length_range(9, 2, 8, name); }, "ValueError", "value length must be 2-8"},
        // Lengths compare as unsigned numbers.
        {[&] { ko_arg_validate_length_max((size_t)-1, 2, name); }, "ValueError", "value length must be <= 2"},
        {[&] { ko_arg_validate_index_range(5, 0, 4, name); }, "IndexError", "value out of range"},
        {[&] { ko_arg_validate_type(si(1), &ko_type_int, name); }, nullptr, nullptr},
        {[&] { ko_arg_error_invalid(name); }, "ValueError", "Invalid value"},
        {[&] { ko_arg_error_unimpl_kw(); }, "NotImplementedError",
         "keyword argument(s) not implemented - use normal args instead"},
        {[&] { raise_deinited_error(); }, "ValueError",
         "Object has been deinitialized and can no longer be used. Create a new object."},
    };
    check_cases(cases, KO_ARRAY_SIZE(cases));
}

// The type match is exact: True is refused where int is wanted, although bool derives from int in
// Python. In the last row a null object stands for an omitted argument and is accepted with the
// default 1.0.
TEST_F(ArgTest, TypeValidatorsNameTheTypes) {
    const qstr name = KO_QSTR_value;
    const ValidatorCase cases[] = {
        {[&] { ko_arg_validate_type(ko_const_none, &ko_type_int, name); }, "TypeError",
         "value must be of type int, not NoneType"},
        {[&] { ko_arg_validate_type_or_none(ko_const_none, &ko_type_int, name); }, nullptr, nullptr},
        {[&] { ko_arg_validate_type_or_none(ko_const_true, &ko_type_int, name); }, "TypeError",
         "value must be of type int or None, not bool"},
        {[&] { ko_arg_validate_type_float(ko_const_none, name); }, "TypeError",
         "value must be of type float, not NoneType"},
        {[&] { ko_arg_validate_obj_float_non_negative(si(-1), 0.0f, name); }, "ValueError", "value must be >= 0"},
        {[&] { ko_arg_validate_obj_float_non_negative(KO_OBJ_NULL, 1.0f, name); }, nullptr, nullptr},
    };
    check_cases(cases, KO_ARRAY_SIZE(cases));
}

}  // namespace
