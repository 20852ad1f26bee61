// The compiler: every compile-time error (message and line), and the lowerings whose shape
// is fixed (checked on the instructions they produce).
#include <gtest/gtest.h>

#include <string>

#include "compile_fixture.h"
#include "py/bcverify.h"
#include "py/scope.h"

namespace {

using CompileTest = CompileFixture;

// Joins n copies of s; a count of zero or less gives an empty string. The limit tests use it to
// build argument lists too long to write out by hand.
std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

TEST_F(CompileTest, CompileErrorMessages) {
    struct Case {
        // An owning string rather than a pointer, because some sources are concatenated at run
        // time. The two argument limits differ: a starred argument after 30 plain ones is already
        // refused, while plain arguments are refused at 256, a count that no longer fits the low
        // eight bits of the packed call counts (see StarArgumentMasks).
        std::string src;
        const char *message;
        size_t line;
    } cases[] = {
        {"def f(**k, a): pass\n", "invalid syntax", 1},
        {"def f(*a, *b): pass\n", "invalid syntax", 1},
        {"def f(a, a): pass\n", "argument name reused", 1},
        {"x = lambda a, a: 0\n", "argument name reused", 1},
        {"def f():\n    x = 1\n    global x\n", "identifier redefined as global", 3},
        {"def f():\n    x = 1\n    nonlocal x\n", "identifier redefined as nonlocal", 3},
        {"def f():\n    nonlocal x\n", "no binding for nonlocal found", 2},
        {"nonlocal x\n", "can't declare nonlocal in outer code", 1},
        {"f() = 1\n", "can't assign to expression", 1},
        {"x = 1\n1 = x\n", "can't assign to expression", 2},
        {"() = x\n", "can't assign to expression", 1},
        {"[x for x in y] = 1\n", "can't assign to expression", 1},
        {"(a.b := 1)\n", "can't assign to expression", 1},
        {"a, *b, *c = d\n", "multiple *x in assignment", 1},
        {"del f()\n", "can't delete expression", 1},
        {"del ()\n", "can't delete expression", 1},
        {"del [a, b]\n", "can't delete expression", 1},
        {"del (x for x in y)\n", "can't delete expression", 1},
        {"break\n", "'break'/'continue' outside loop", 1},
        {"x = 1\ncontinue\n", "'break'/'continue' outside loop", 2},
        {"def f():\n    for x in y:\n        def g():\n            break\n", "'break'/'continue' outside loop", 4},
        {"return 1\n", "'return' outside function", 1},
        {"class C:\n    return\n", "'return' outside function", 2},
        {"yield 1\n", "'yield' outside function", 1},
        {"class C:\n    x = yield\n", "'yield' outside function", 2},
        {"async def f():\n    yield from x\n", "'yield from' inside async function", 2},
        {"await x\n", "'await' outside function", 1},
        {"def f():\n    async for x in y:\n        pass\n", "async for/with outside async function", 2},
        {"def f():\n    async with y:\n        pass\n", "async for/with outside async function", 2},
        {"try:\n    pass\nexcept:\n    pass\nexcept ValueError:\n    pass\n", "default 'except' must be last", 3},
        {"def f():\n    from m import *\n", "import * not at module level", 2},
        {"@korrin.native\ndef f(): pass\n", "invalid korrin decorator", 1},
        {"@korrin.bytecode(1)\ndef f(): pass\n", "invalid korrin decorator", 1},
        {"def f(a=1, b): pass\n", "non-default argument follows default argument", 1},
        {"f(a=1, b)\n", "positional arg after keyword arg", 1},
        {"f(**a, b)\n", "positional arg after **", 1},
        {"f(**a, *b)\n", "* arg after **", 1},
        {"f(" + repeat("x, ", 30) + "*y)\n", "too many args", 1},
        {"f(" + repeat("x, ", 256) + ")\n", "too many args", 1},
        {"f(a.b=1)\n", "LHS of keyword arg must be an id", 1},
        {"f(a=1, b=2, a=3)\n", "keyword argument repeated", 1},
        {"class C:\n    def f():\n        return super()\n", "super() can't find self", 3},
        {"*a\n", "*x must be assignment target", 1},
        {"x = [*a]\n", "*x must be assignment target", 1},
        {"x = {1: 2, 3}\n", "expecting key:value for dict", 1},
        {"x = {1, 2: 3}\n", "expecting just a value for set", 1},
        {"with " + repeat("a, ", 130) + "b: pass\n", "too many statically nested blocks", 1},
        {repeat("a, ", 256) + "*b = c\n", "too many expressions in star-unpacking assignment", 1},
    };
    for (const Case &c : cases) {
        // Cut to 60 characters because the generated sources are long: 256 copies of "x, " alone
        // are 768 characters.
        SCOPED_TRACE(c.src.substr(0, 60));
        ko_compiled_module_t cm = {};
        ko_obj_t exc = compile(c.src, &cm);
        // A successful compile returns KO_OBJ_NULL, and the checks below read the exception
        // object, so the test has to stop here if there is none.
        ASSERT_TRUE(exc != KO_OBJ_NULL);
        EXPECT_TRUE(ko_obj_exception_match(exc, &ko_type_SyntaxError));
        EXPECT_EQ(message(exc), c.message);
        EXPECT_EQ(traceback_line(exc), c.line);
    }
}

// An error found while compiling a nested function is charged to that function, not to the module
// or to the function around it. Here the repeated parameter belongs to f, so f is the name
// expected even though outer is still being compiled.
TEST_F(CompileTest, ErrorTracebackNamesTheScope) {
    ko_compiled_module_t cm = {};
    ko_obj_t exc = compile("def outer():\n    def f(a, a):\n        pass\n", &cm);
    ASSERT_TRUE(exc != KO_OBJ_NULL);
    size_t n, *values;
    ko_obj_exception_get_traceback(exc, &n, &values);
    // One traceback entry is three values: file name, line and scope name. Exactly three therefore
    // means a single entry, and it also makes the three indexed reads below valid.
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(values[0], qstr_from_str("test.py"));
    EXPECT_EQ(values[1], 2u);
    EXPECT_EQ(values[2], qstr_from_str("f"));
}

// Slot 0 of the module's qstr table holds the source file name, so names used by the code come
// after it. The size is asserted first because the table is then indexed.
TEST_F(CompileTest, QstrTableStartsWithTheSourceFile) {
    ko_compiled_module_t cm = {};
    ASSERT_EQ(compile("x = 1\n", &cm), KO_OBJ_NULL);
    ASSERT_GE(cm.n_qstr, 1u);
    EXPECT_EQ(cm.context->constants.qstr_table[0], qstr_from_str("test.py"));
}

// The instructions of a module's only child (the function or comprehension it defines).
const ko_raw_code_t *child(const ko_compiled_module_t &cm, size_t i = 0) {
    // An index past the last child gives null instead of reading beyond the array, so a test can
    // report a missing function.
    return i < cm.rc->n_children ? cm.rc->children[i] : nullptr;
}

// A for loop over a plain range call is lowered to integer counting, with no iterator object and
// no lookup of the name range. The second half lists the forms that must keep the general iterator
// protocol.
TEST_F(CompileTest, ForOverRangeUsesACounter) {
    ko_compiled_module_t cm = {};
    ASSERT_EQ(compile("def f():\n    for i in range(10):\n        pass\n", &cm), KO_OBJ_NULL);
    const ko_raw_code_t *f = child(cm);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(has_op(f, KO_BC_FOR_ITER));
    EXPECT_FALSE(has_op(f, KO_BC_LOAD_GLOBAL));  // range is not looked up
    // The loop repeats through a conditional jump on the counter comparison, which replaces the
    // exhaustion check that FOR_ITER would do.
    EXPECT_TRUE(has_op(f, KO_BC_POP_JUMP_IF_TRUE));

    // Four reasons to fall back: a literal step of zero, which range itself has to reject at run
    // time; a starred argument, whose count is unknown; a keyword argument; and a tuple target,
    // which needs each item unpacked.
    const char *general[] = {"def f():\n    for i in range(0, 10, 0):\n        pass\n",
                             "def f():\n    for i in range(*a):\n        pass\n",
                             "def f():\n    for i in range(n, step=2):\n        pass\n",
                             "def f():\n    for i, j in range(3):\n        pass\n"};
    for (const char *src : general) {
        SCOPED_TRACE(src);
        ko_compiled_module_t cm2 = {};
        // Even the zero step compiles, since it is an error of the running program and not of the
        // source.
        ASSERT_EQ(compile(src, &cm2), KO_OBJ_NULL);
        EXPECT_TRUE(has_op(child(cm2), KO_BC_FOR_ITER));
        EXPECT_TRUE(has_op(child(cm2), KO_BC_GET_ITER_STACK));
    }
}

// Conditions known at compile time are resolved there, and the whole opcode list is compared. An
// additional, missing or reordered instruction therefore fails the test, which a search for single
// opcodes would not notice.
TEST_F(CompileTest, ConstantConditions) {
    struct Case {
        const char *src;
        // Opcodes without their operands, so neither slot numbers nor jump distances are fixed by
        // this table.
        std::vector<uint8_t> ops;
    } cases[] = {
        // while True: no initial jump and no test, just the backward jump (the break label
        // after the loop keeps the final return).
        {"def f():\n    while True:\n        g()\n",
         {KO_BC_LOAD_GLOBAL, KO_BC_CALL_FUNCTION, KO_BC_POP_TOP, KO_BC_JUMP, KO_BC_LOAD_CONST_NONE,
          KO_BC_RETURN_VALUE}},
        // if 0: no code at all.
        {"def f():\n    if 0:\n        g()\n", {KO_BC_LOAD_CONST_NONE, KO_BC_RETURN_VALUE}},
        // if 1: a  else: b  gives only a.
        {"def f():\n    if 1:\n        a()\n    else:\n        b()\n",
         {KO_BC_LOAD_GLOBAL, KO_BC_CALL_FUNCTION, KO_BC_POP_TOP, KO_BC_LOAD_CONST_NONE, KO_BC_RETURN_VALUE}},
        // while 0 compiles only its else clause.
        {"def f():\n    while 0:\n        a()\n    else:\n        b()\n",
         {KO_BC_LOAD_GLOBAL, KO_BC_CALL_FUNCTION, KO_BC_POP_TOP, KO_BC_LOAD_CONST_NONE, KO_BC_RETURN_VALUE}},
        // a, b = b, a: ROT_TWO and no tuple.
        {"def f(a, b):\n    a, b = b, a\n",
         {KO_BC_LOAD_FAST_MULTI, KO_BC_LOAD_FAST_MULTI, KO_BC_ROT_TWO, KO_BC_STORE_FAST_MULTI, KO_BC_STORE_FAST_MULTI,
          KO_BC_LOAD_CONST_NONE, KO_BC_RETURN_VALUE}},
        // x = y = []: one list, duplicated.
        {"def f():\n    x = y = []\n",
         {KO_BC_BUILD_LIST, KO_BC_DUP_TOP, KO_BC_STORE_FAST_MULTI, KO_BC_STORE_FAST_MULTI, KO_BC_LOAD_CONST_NONE,
          KO_BC_RETURN_VALUE}},
        // A lone constant statement (a doc string) vanishes.
        {"def f():\n    'doc'\n    42\n", {KO_BC_LOAD_CONST_NONE, KO_BC_RETURN_VALUE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.src);
        ko_compiled_module_t cm = {};
        ASSERT_EQ(compile(c.src, &cm), KO_OBJ_NULL);
        EXPECT_EQ(ops(child(cm)), c.ops);
    }
}

// A call with * or ** arguments pushes a bit mask just before the call instruction, and bit i is
// set when positional argument i is starred. In f(x, *a) the star is at index 1, giving 1 << 1 =
// 2; in f(*a, *b, **k) bits 0 and 1 give 3.
TEST_F(CompileTest, StarArgumentMasks) {
    struct Case {
        const char *src;
        intptr_t mask;
        // A ** argument counts as one keyword pair, so f(*a, *b, **k) has 2 | (1 << 8) = 258. The
        // object of a method call is not counted: o.m(x, *y, z=1) has two positionals, x and y,
        // and y is bit 1.
        intptr_t counts;  // positional | keyword pairs << 8
    } cases[] = {
        {"f(*a, *b, **k)\n", 3, 2 | (1 << 8)},
        {"f(x, *a)\n", 2, 2},
        {"f(**k)\n", 0, 1 << 8},
        {"f(a=1, *b)\n", 1, 1 | (1 << 8)},  // the starred argument comes first
        {"o.m(x, *y, z=1)\n", 2, 2 | (1 << 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.src);
        ko_compiled_module_t cm = {};
        ASSERT_EQ(compile(c.src, &cm), KO_OBJ_NULL);
        std::vector<ko_bc_insn_t> code = insns(cm.rc);
        bool found = false;
        // Starts at 1 because each match looks at the instruction before it.
        for (size_t i = 1; i < code.size(); ++i) {
            if (code[i].op == KO_BC_CALL_FUNCTION_VAR_KW || code[i].op == KO_BC_CALL_METHOD_VAR_KW) {
                const ko_bc_opcode_info_t &prev = ko_bc_opcodes.op[code[i - 1].op];
                // Checks that the preceding instruction is of a kind that can carry the mask as
                // its operand: a small-int load, or one of the multi opcodes.
                ASSERT_TRUE(prev.is_multi || code[i - 1].op == KO_BC_LOAD_CONST_SMALL_INT);
                EXPECT_EQ(code[i - 1].arg, c.mask);
                EXPECT_EQ(code[i].arg, c.counts);
                found = true;
            }
        }
        // Without this, a source that produced neither call opcode would pass with no mask
        // compared at all.
        EXPECT_TRUE(found);
    }
}

// The name bound by "except E as e" is removed when the handler ends, on every way out, so the
// handler body is wrapped in a finally of its own.
TEST_F(CompileTest, ExceptAsNameIsClearedByAFinally) {
    ko_compiled_module_t cm = {};
    ASSERT_EQ(compile("def f():\n    try:\n        g()\n    except E as e:\n        h(e)\n", &cm), KO_OBJ_NULL);
    std::vector<uint8_t> o = ops(child(cm));
    // The first None is the marker telling END_FINALLY that nothing is pending; the second is
    // stored in e. Storing before deleting matters: if the handler body has already deleted e, the
    // delete would otherwise hit an unbound local and raise. POP_EXCEPT_JUMP then leaves the outer
    // handler.
    std::vector<uint8_t> tail = {KO_BC_LOAD_CONST_NONE, KO_BC_LOAD_CONST_NONE, KO_BC_STORE_FAST_MULTI,
                                 KO_BC_DELETE_FAST, KO_BC_END_FINALLY, KO_BC_POP_EXCEPT_JUMP};
    // The sequence has to be contiguous; std::search returns the end iterator when it is absent.
    EXPECT_NE(std::search(o.begin(), o.end(), tail.begin(), tail.end()), o.end());
    EXPECT_TRUE(has_op(child(cm), KO_BC_SETUP_FINALLY));
}

// A break that leaves a try with a finally cannot be a plain jump, since the finally body has to
// run on the way out. It becomes an unwind jump that states what must be undone.
TEST_F(CompileTest, BreakInsideFinallyUnwinds) {
    ko_compiled_module_t cm = {};
    ASSERT_EQ(compile("def f(it):\n    for x in it:\n        try:\n            break\n        finally:\n            g()\n", &cm),
              KO_OBJ_NULL);
    bool found = false;
    for (const ko_bc_insn_t &i : insns(child(cm))) {
        if (i.op == KO_BC_UNWIND_JUMP) {
            // The low part is the number of handlers to unwind, here the one finally. The flag
            // says that the jump also leaves a for loop, whose iterator is still on the stack and
            // has to be dropped.
            EXPECT_EQ(i.extra, 1 | KO_BC_UNWIND_FOR_LOOP);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    ko_bc_prelude_t p;
    ko_bc_prelude_decode(child(cm)->fun_data, &p);
    // Just the try needs an exception-stack entry; the for loop around it takes none.
    EXPECT_EQ(p.sig.n_exc_stack, 1u);
}

// Local slots are given to parameters in an order that differs from the declaration: positional,
// keyword-only, then *args, then **kw. The second half checks how a captured variable travels from
// the outer function to the inner one.
TEST_F(CompileTest, ParameterSlotsAndClosures) {
    ko_compiled_module_t cm = {};
    ASSERT_EQ(compile("def f(a, *args, b, **kw):\n    return a, b, args, kw\n", &cm), KO_OBJ_NULL);
    ko_bc_prelude_t p;
    ko_bc_prelude_decode(child(cm)->fun_data, &p);
    // Neither *args nor **kw is included in the two counts, so a and b give one each.
    EXPECT_EQ(p.sig.n_pos_args, 1u);
    EXPECT_EQ(p.sig.n_kwonly_args, 1u);
    std::vector<ko_bc_insn_t> code = insns(child(cm));
    ASSERT_GE(code.size(), 4u);
    // The return statement names the parameters in slot order, so operands 0, 1, 2, 3 prove the
    // layout: b has slot 1 although it is declared after *args, which has slot 2.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(code[i].arg, i);  // LOAD_FAST 0..3: a, b, args, kw
    }

    ko_compiled_module_t cm2 = {};
    ASSERT_EQ(compile("def outer():\n    x = 1\n    def inner():\n        return x\n    return inner\n", &cm2),
              KO_OBJ_NULL);
    const ko_raw_code_t *outer = child(cm2);
    ko_bc_prelude_decode(outer->fun_data, &p);
    // x is assigned in outer but read in inner, so it lives in a cell that both can reach rather
    // than in a plain slot.
    EXPECT_EQ(p.n_cell, 1u);
    EXPECT_TRUE(has_op(outer, KO_BC_MAKE_CLOSURE));
    // Asserted because children[0] is read next.
    ASSERT_EQ(outer->n_children, 1u);
    ko_bc_prelude_decode(outer->children[0]->fun_data, &p);
    EXPECT_EQ(p.sig.n_pos_args, 1u);  // the hidden argument carrying the cell
    EXPECT_TRUE(has_op(outer->children[0], KO_BC_LOAD_DEREF));
}

// The two cases where a name's scope is not the one its position suggests: an assignment that goes
// to the module, and a class body reading a function's local.
TEST_F(CompileTest, GlobalAndClassCapture) {
    ko_compiled_module_t cm = {};
    ASSERT_EQ(compile("def f():\n    global x\n    x = 1\n", &cm), KO_OBJ_NULL);
    // Without the global declaration the assignment would make x a local of f.
    EXPECT_TRUE(has_op(child(cm), KO_BC_STORE_GLOBAL));

    // A name read in a class body that is a local of the enclosing function is free there.
    ko_compiled_module_t cm2 = {};
    ASSERT_EQ(compile("def f():\n    y = 1\n    class C:\n        z = y\n    return C\n", &cm2), KO_OBJ_NULL);
    const ko_raw_code_t *f = child(cm2);
    // The class body is compiled as a child scope of f, so it needs a closure to receive the cell
    // of y, just as a nested function would.
    EXPECT_TRUE(has_op(f, KO_BC_MAKE_CLOSURE));
    EXPECT_TRUE(has_op(f->children[0], KO_BC_LOAD_DEREF));
}

// The flags come from what a body contains, and the children are numbered in source order: g is 0,
// c is 1, the lambda is 2.
TEST_F(CompileTest, GeneratorsAndAsyncAreFlagged) {
    ko_compiled_module_t cm = {};
    ASSERT_EQ(compile("def g():\n    yield 1\nasync def c():\n    await x\nl = lambda: (yield)\n", &cm), KO_OBJ_NULL);
    ASSERT_EQ(cm.rc->n_children, 3u);
    EXPECT_TRUE(child(cm, 0)->is_generator);
    EXPECT_FALSE(child(cm, 0)->is_async);
    // A coroutine is suspended and resumed like a generator, so an async function carries both
    // flags, while a plain generator carries just the first.
    EXPECT_TRUE(child(cm, 1)->is_generator);
    EXPECT_TRUE(child(cm, 1)->is_async);
    // A yield inside a lambda marks the lambda, not the module around it; at module level it would
    // be an error.
    EXPECT_TRUE(child(cm, 2)->is_generator);
}

TEST_F(CompileTest, LargeFunctionsKeepEveryJumpInRange) {
    // A loop body of about 40 KB: the backward jump needs more than 15 signed bits.
    std::string body;
    // At roughly 10 bytes of bytecode for each statement, 4000 of them give the 40 KB.
    for (int i = 0; i < 4000; ++i) {
        body += "        x.y.z.w(a, b, c)\n";
    }
    ko_compiled_module_t cm = {};
    ko_obj_t exc = compile("def f():\n    while g():\n" + body, &cm);
    ASSERT_TRUE(exc != KO_OBJ_NULL);
    // The source itself is valid, so the failure is a RuntimeError and not a SyntaxError.
    EXPECT_TRUE(is_type(exc, &ko_type_RuntimeError));
    EXPECT_EQ(message(exc), "bytecode overflow");

    // Just within range (signed jumps reach 16 KB): every jump reaches an instruction.
    body.clear();
    // At the same 10 bytes each, 900 statements give about 9 KB, which a signed jump can span.
    for (int i = 0; i < 900; ++i) {
        body += "        x.y.z.w(a, b, c)\n";
    }
    ko_compiled_module_t cm2 = {};
    ASSERT_EQ(compile("def f():\n    while g():\n" + body, &cm2), KO_OBJ_NULL);
    const ko_raw_code_t *f = child(cm2);
    // The qstr table and the object count are taken from the module, which its functions share,
    // whereas the child count is the function's own.
    EXPECT_TRUE(ko_raw_code_verify(f->fun_data, f->fun_data_len, cm2.context->constants.qstr_table, cm2.n_qstr,
                                   cm2.n_obj, f->n_children));
}

}  // namespace

namespace {

// Every allocation of a compilation failing in turn: only MemoryError comes out, and the heap
// stays consistent (the fixture checks it afterwards).
TEST_F(CompileTest, EachFailingAllocationGivesMemoryError) {
    // Chosen to pass through many parts of the compiler: all parameter kinds, a comprehension, a
    // closure, try/except with a name, a long string constant, and a class using super().
    const std::string src =
        "def f(a, *b, c=1, **d):\n    x = [i for i in a if i]\n    def g():\n        return x\n"
        "    try:\n        return g()\n    except E as e:\n        return 'a long constant string for the table'\n"
        "class C:\n    def m(self):\n        return super().m()\n";
    // Some failures are absorbed (the parser retries smaller stacks), so the sweep runs on
    // until a long stretch of requests all succeed.
    size_t n_failed = 0, n_ok_in_a_row = 0;
    // The sweep ends after 50 successes in a row: if the last failure is at n = 400, it stops
    // after n = 450. The bound of 5000 just keeps it finite.
    for (size_t n = 1; n < 5000 && n_ok_in_a_row < 50; ++n) {
        gc_fail_after(n);
        ko_compiled_module_t cm = {};
        ko_obj_t exc = compile(src, &cm);
        // Disarmed before anything is examined, so a request made by the checks cannot be the one
        // that fails.
        gc_fail_after(0);
        if (exc == KO_OBJ_NULL) {
            ++n_ok_in_a_row;
            continue;
        }
        // An absorbed failure looks like a success, so the run restarts at each real failure;
        // otherwise scattered absorbed ones could add up and end the sweep early.
        n_ok_in_a_row = 0;
        ++n_failed;
        ASSERT_TRUE(ko_obj_exception_match(exc, &ko_type_MemoryError)) << n << ": " << message(exc);
        ASSERT_EQ(gc_check(), nullptr) << n;
    }
    // Guards against a sweep in which the failures were not injected and every compile simply
    // succeeded.
    EXPECT_GT(n_failed, 10u);
    ko_compiled_module_t cm = {};
    // After all those aborted compilations the same source must still compile.
    EXPECT_EQ(compile(src, &cm), KO_OBJ_NULL);
}

}  // namespace

namespace {

// The same expression ends in three different ways depending on the kind of input and the prompt
// flag: printed, dropped or returned.
TEST_F(CompileTest, PromptAndEvalInput) {
    // At the prompt an expression statement prints its value through __repl_print__.
    ko_compiled_module_t cm = {};
    ASSERT_EQ(compile_as("1 + x\n", KO_PARSE_SINGLE_INPUT, true, &cm), KO_OBJ_NULL);
    std::vector<ko_bc_insn_t> code = insns(cm.rc);
    ASSERT_GE(code.size(), 1u);
    // The print function is loaded before the expression is evaluated, because a call expects the
    // callee below its arguments. Its operand is an index into the module's qstr table, not the
    // qstr itself.
    EXPECT_EQ(code[0].op, KO_BC_LOAD_NAME);
    EXPECT_EQ(cm.context->constants.qstr_table[code[0].arg], (qstr_short_t)KO_QSTR___repl_print__);
    EXPECT_TRUE(has_op(cm.rc, KO_BC_CALL_FUNCTION));
    // A constant at the prompt stays (so that it is echoed).
    ko_compiled_module_t cm2 = {};
    ASSERT_EQ(compile_as("42\n", KO_PARSE_SINGLE_INPUT, true, &cm2), KO_OBJ_NULL);
    // In a function body the same statement would produce no code, as ConstantConditions shows.
    EXPECT_TRUE(has_op(cm2.rc, KO_BC_LOAD_CONST_SMALL_INT_MULTI));
    // Not at the prompt, the value is just dropped.
    ko_compiled_module_t cm3 = {};
    ASSERT_EQ(compile_as("1 + x\n", KO_PARSE_SINGLE_INPUT, false, &cm3), KO_OBJ_NULL);
    EXPECT_TRUE(has_op(cm3.rc, KO_BC_POP_TOP));
    // An eval input returns the expression's value.
    ko_compiled_module_t cm4 = {};
    ASSERT_EQ(compile_as("x * 2\n", KO_PARSE_EVAL_INPUT, false, &cm4), KO_OBJ_NULL);
    // The exact list shows that nothing drops the value or replaces it with None before the
    // return.
    EXPECT_EQ(ops(cm4.rc), (std::vector<uint8_t>{KO_BC_LOAD_NAME, KO_BC_LOAD_CONST_SMALL_INT_MULTI,
                                                  KO_BC_BINARY_OP_MULTI, KO_BC_RETURN_VALUE}));
}

}  // namespace

namespace {

// A finally handler may receive a two-word marker (a return value and -1, or a jump target
// and a count): the frame has room for it above the depth at SETUP_FINALLY, also while the
// finally body itself uses the stack.
TEST_F(CompileTest, FinallyHandlersHaveRoomForTwoWordMarkers) {
    struct Case {
        const char *src;
        size_t n_locals;
        // The extra depth beyond the locals. In the second case the marker takes 2 words and g
        // with its three arguments 4 more, so 6. In the third the loop holds 4 words while the
        // marker adds 2; with the locals it and x, n_state must be at least 8.
        size_t min_stack;  // n_state - n_locals at least
    } cases[] = {
        {"def f():\n    try:\n        return 1\n    finally:\n        pass\n", 0, 2},
        {"def f():\n    try:\n        return 1\n    finally:\n        g(1, 2, 3)\n", 0, 2 + 4},
        {"def f(it):\n    for x in it:\n        try:\n            break\n        finally:\n            pass\n", 2, 4 + 2},
        {"def f(m):\n    with m:\n        return 1\n", 1, 3 + KO_BC_WITH_CLEANUP_ROOM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.src);
        ko_compiled_module_t cm = {};
        ASSERT_EQ(compile(c.src, &cm), KO_OBJ_NULL);
        ko_bc_prelude_t p;
        ko_bc_prelude_decode(cm.rc->children[0]->fun_data, &p);
        // A lower bound, so the compiler may reserve more without breaking the test.
        EXPECT_GE(p.sig.n_state, c.n_locals + c.min_stack);
    }
}

}  // namespace

namespace {

// Branches that are never emitted still bind names, make generators and report errors.
TEST_F(CompileTest, UnreachableBranchesStillDeclare) {
    ko_compiled_module_t cm = {};
    // The scope of a name is settled over the whole body, dead code included. Were the branch
    // skipped entirely, x would be read as a global.
    ASSERT_EQ(compile("def f():\n    if 0:\n        x = 1\n    return x\n", &cm), KO_OBJ_NULL);
    EXPECT_TRUE(has_op(child(cm), KO_BC_LOAD_FAST_MULTI));  // x is local (unbound when read)
    EXPECT_FALSE(has_op(child(cm), KO_BC_LOAD_GLOBAL));
    EXPECT_FALSE(has_op(child(cm), KO_BC_STORE_FAST_MULTI));  // and the branch has no code

    ko_compiled_module_t cm2 = {};
    ASSERT_EQ(compile("def g():\n    while 0:\n        yield\n    if 1:\n        pass\n    else:\n"
                      "        def h():\n            pass\n",
                      &cm2),
              KO_OBJ_NULL);
    // The sole yield is in a loop that never runs, yet calling g must still give a generator.
    EXPECT_TRUE(child(cm2)->is_generator);
    EXPECT_EQ(child(cm2)->n_children, 0u);  // h is never made

    ko_compiled_module_t cm3 = {};
    // The misplaced break is reported although the branch could never execute.
    ko_obj_t exc = compile("if 0:\n    break\n", &cm3);
    ASSERT_TRUE(exc != KO_OBJ_NULL);
    EXPECT_EQ(message(exc), "'break'/'continue' outside loop");

    ko_compiled_module_t cm4 = {};
    // The constant elif makes the branches after it unreachable, so z and w are assigned just in
    // dead code, and reading them must still be a local access.
    ASSERT_EQ(compile("def f(a):\n    if a:\n        pass\n    elif 1:\n        y = 2\n    elif a:\n        z = 3\n"
                      "    else:\n        w = 4\n    return y, z, w\n",
                      &cm4),
              KO_OBJ_NULL);
    EXPECT_FALSE(has_op(child(cm4), KO_BC_LOAD_GLOBAL));  // y, z and w are all local
}

}  // namespace
