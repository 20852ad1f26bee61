// The bytecode verifier: hand-made code blocks that would crash the interpreter are refused
// and their sound counterparts accepted, and a bounded fuzz of the load-and-run path (random
// changes to the .kor images of real programs; every image the loader accepts is run) ends
// only in Python exceptions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "exception_text.h"
#include "interrupt_timer.h"
#include "py/bcverify.h"
#include "py/gc.h"
#include "py/objfun.h"
#include "py/runtime.h"

namespace {

using Verifier = CompileFixture;

// A code block: the signature and size preludes, a name and parameter names (qstr index 0),
// the cell list, then the instructions.
std::vector<uint8_t> block(size_t n_state, size_t n_exc, size_t n_pos, const std::vector<uint8_t> &cells,
                           const std::vector<uint8_t> &ops) {
    ko_bc_signature_t sig = {n_state, n_exc, 0, n_pos, 0, 0};
    uint8_t buf[KO_BC_SIG_MAX_BYTES];
    std::vector<uint8_t> b(buf, buf + ko_bc_encode_signature(buf, &sig));
    size_t n_info = 1 + n_pos;
    b.insert(b.end(), buf, buf + ko_bc_encode_size(buf, n_info, cells.size()));
    b.insert(b.end(), n_info, 0);
    b.insert(b.end(), cells.begin(), cells.end());
    b.insert(b.end(), ops.begin(), ops.end());
    return b;
}

// A .kor image: one qstr (<module>), no objects, the module's block and its children.
std::vector<uint8_t> image(const std::vector<uint8_t> &module, const std::vector<std::vector<uint8_t>> &children = {}) {
    std::vector<uint8_t> f = {'F', 6, 0, 31, 1, 0, 2 * KO_QSTR__lt_module_gt_ + 1};
    auto add_raw_code = [&f](const std::vector<uint8_t> &code, size_t n_children) {
        uint8_t buf[KO_BC_VARINT_MAX];
        size_t head = (code.size() << 3) | (n_children ? 4 : 0);
        f.insert(f.end(), buf, ko_bc_encode_uint(buf, head));
        f.insert(f.end(), code.begin(), code.end());
        if (n_children) {
            f.insert(f.end(), buf, ko_bc_encode_uint(buf, n_children));
        }
    };
    add_raw_code(module, children.size());
    for (const auto &c : children) {
        add_raw_code(c, 0);
    }
    return f;
}

enum : uint8_t {
    NONE = KO_BC_LOAD_CONST_NONE,
    RET = KO_BC_RETURN_VALUE,
    POP = KO_BC_POP_TOP,
    INT5 = KO_BC_LOAD_CONST_SMALL_INT_MULTI_BASE + 5,
    FAST0 = KO_BC_LOAD_FAST_MULTI,
    STORE0 = KO_BC_STORE_FAST_MULTI,
};

struct Case {
    const char *what;
    std::vector<uint8_t> file;
    bool accepted;
};

}  // namespace

TEST_F(Verifier, RefusesBlocksThatWouldCrashAndAcceptsTheirSoundForms) {
    const Case cases[] = {
        {"return None", image(block(1, 0, 0, {}, {NONE, RET})), true},
        {"runs off the end", image(block(1, 0, 0, {}, {NONE})), false},
        {"stack deeper than the frame", image(block(1, 0, 0, {}, {NONE, NONE, POP, RET})), false},
        {"stack as deep as the frame", image(block(2, 0, 0, {}, {NONE, NONE, POP, RET})), true},
        {"pop below the stack", image(block(2, 0, 0, {}, {POP, NONE, RET})), false},
        {"call with more arguments than the stack holds",
         image(block(4, 0, 0, {}, {KO_BC_LOAD_NAME, 0, KO_BC_CALL_FUNCTION, 3, RET})), false},
        {"call with its arguments", image(block(4, 0, 0, {}, {KO_BC_LOAD_NAME, 0, NONE, KO_BC_CALL_FUNCTION, 1, RET})),
         true},
        {"keyword name that is not a string",
         image(block(4, 0, 0, {}, {KO_BC_LOAD_NAME, 0, NONE, NONE, KO_BC_CALL_FUNCTION, 0x82, 0x00, RET})), false},
        {"NULL returned", image(block(1, 0, 0, {}, {KO_BC_LOAD_NULL, RET})), false},
        {"NULL as an argument", image(block(3, 0, 0, {}, {KO_BC_LOAD_NAME, 0, KO_BC_LOAD_NULL,
                                                          KO_BC_CALL_FUNCTION, 1, RET})), false},
        {"DELETE_DEREF of a slot that holds no cell",
         image(block(2, 0, 0, {}, {KO_BC_DELETE_DEREF, 0, NONE, RET})), false},
        {"DELETE_DEREF of a cell", image(block(2, 0, 0, {0}, {KO_BC_DELETE_DEREF, 0, NONE, RET})), true},
        {"LOAD_DEREF of a module's slot", image(block(2, 0, 0, {}, {KO_BC_LOAD_DEREF, 0, RET})), false},
        {"STORE_FAST over a cell", image(block(2, 0, 0, {0}, {NONE, STORE0, NONE, RET})), false},
        {"END_FINALLY with an int for a marker",
         image(block(2, 1, 0, {}, {KO_BC_SETUP_FINALLY, 1, INT5, KO_BC_END_FINALLY, NONE, RET})), false},
        {"END_FINALLY after a normal end",
         image(block(3, 1, 0, {}, {KO_BC_SETUP_FINALLY, 1, NONE, KO_BC_END_FINALLY, NONE, RET})), true},
        {"END_FINALLY without a block", image(block(2, 1, 0, {}, {NONE, KO_BC_END_FINALLY, NONE, RET})), false},
        {"more blocks than the frame holds",
         image(block(2, 1, 0, {}, {KO_BC_SETUP_EXCEPT, 2, KO_BC_SETUP_EXCEPT, 0, NONE, RET})), false},
        {"POP_EXCEPT_JUMP without a block", image(block(2, 1, 0, {}, {KO_BC_POP_EXCEPT_JUMP, 0, NONE, RET})), false},
        {"UNWIND_JUMP out of more blocks than there are",
         image(block(4, 1, 0, {}, {KO_BC_UNWIND_JUMP, 0x40, 1, NONE, RET})), false},
        {"STORE_COMP of kind 3", image(block(3, 0, 0, {}, {KO_BC_BUILD_LIST, 0, NONE, KO_BC_STORE_COMP, 7, RET})),
         false},
        {"STORE_COMP into a list", image(block(3, 0, 0, {}, {KO_BC_BUILD_LIST, 0, NONE, KO_BC_STORE_COMP, 4, RET})),
         true},
        {"STORE_COMP into something else",
         image(block(3, 0, 0, {}, {KO_BC_BUILD_TUPLE, 0, NONE, KO_BC_STORE_COMP, 4, RET})), false},
        {"FOR_ITER without an iterator",
         image(block(6, 0, 0, {}, {NONE, NONE, NONE, NONE, KO_BC_FOR_ITER, 1, POP, NONE, RET})), false},
        {"BUILD_SLICE of 5", image(block(6, 0, 0, {}, {NONE, NONE, KO_BC_BUILD_SLICE, 5, RET})), false},
        {"closure over a non-cell", image(block(2, 0, 0, {}, {NONE, KO_BC_MAKE_CLOSURE, 0, 1, RET}),
                                          {block(2, 0, 1, {}, {KO_BC_LOAD_DEREF, 0, RET})}),
         false},
        {"closure over a cell", image(block(3, 0, 0, {0}, {FAST0, KO_BC_MAKE_CLOSURE, 0, 1, RET}),
                                      {block(2, 0, 1, {}, {KO_BC_LOAD_DEREF, 0, RET})}),
         true},
        {"plain function that reads a parameter as a cell",
         image(block(2, 0, 0, {}, {KO_BC_MAKE_FUNCTION, 0, RET}), {block(2, 0, 1, {}, {KO_BC_LOAD_DEREF, 0, RET})}),
         false},
        {"module that reads a parameter as a cell", image(block(2, 0, 1, {}, {KO_BC_LOAD_DEREF, 0, RET})), false},
    };
    for (const Case &c : cases) {
        ko_compiled_module_t cm = {};
        ko_obj_t exc = load(c.file, &cm);
        if (c.accepted) {
            EXPECT_EQ(exc, KO_OBJ_NULL) << c.what << ": " << message(exc);
        } else {
            EXPECT_TRUE(is_type(exc, &ko_type_ValueError)) << c.what;
            EXPECT_EQ(message(exc), "corrupt .kor file") << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Load-and-run fuzzing.

namespace {

// Real programs that use most opcodes, and no builtin with effects outside the interpreter.
const char *const fuzz_programs[] = {
    "def f(a, b=2, *c, d=4, **e):\n    return [a, b, c, d, e]\nr = f(1, 2, 3, d=5, x=6)\n",
    "t = 0\nfor i in range(20):\n    try:\n        if i % 3:\n            continue\n        t += i\n    finally:\n"
    "        t -= 1\n    if t > 40:\n        break\n",
    "def outer(n):\n    k = n\n    def inner(m):\n        nonlocal k\n        k += m\n        return k\n    return inner\n"
    "g = outer(3)\nr = [g(i) for i in range(4)] + list({x: x for x in 'ab'}) + sorted({1, 2})\n",
    "def gen(n):\n    for i in range(n):\n        x = yield i\n    yield from range(3)\nr = sum(gen(5)) + sum(x * 2 for x in gen(2))\n",
    "class C:\n    def __init__(self, v):\n        self.v = v\n    def __enter__(self):\n        return self\n"
    "    def __exit__(self, *a):\n        return True\n    def m(self):\n        return super().__init__\n"
    "with C(1) as c:\n    raise ValueError(c.v)\nr = C(2).m()\n",
    "try:\n    a, *b = [1, 2, 3]\n    d = dict({1: 2}, x=3)\n    s = (1, 2)[::-1]\n    del d[1]\nexcept (KeyError, TypeError) as e:\n"
    "    r = e\nelse:\n    r = a\n",
};

// Runs a loaded module under a fresh globals dict, stopped by a KeyboardInterrupt after 20 ms
// if it has not ended. Returns what it raised (NULL if nothing).
ko_obj_t run_module(ko_compiled_module_t *cm) {
    return caught_with_interrupt_after(20, [cm] {
        cm->context->module.base.type = &ko_type_module;
        cm->context->module.globals = (ko_obj_dict_t *)KO_OBJ_TO_PTR(ko_obj_new_dict(0));
        ko_obj_t fun = ko_make_function_from_proto_fun(cm->rc, cm->context, nullptr);
        ko_restore_dicts_t saved;  // a module's code runs with its globals as its locals
        ko_restore_dicts_push(&saved, cm->context->module.globals, cm->context->module.globals);
        ko_call_function_0(fun);
        ko_restore_dicts_pop();
    });
}

// A compiling fixture (its large heap) with the runtime started too.
class VerifierFuzz : public CompileFixture {
protected:
    void SetUp() override {
        CompileFixture::SetUp();
        ko_init();
    }
    void TearDown() override {
        ko_deinit();
        CompileFixture::TearDown();
    }
};

}  // namespace

TEST_F(VerifierFuzz, MutatedImagesThatLoadRunWithoutCrashing) {
    // Stress mode collects before each allocation: far fewer rounds keep it within its time.
    // FERNWICK_FUZZ_ROUNDS and FERNWICK_FUZZ_SEED in the environment run a longer campaign.
    int rounds = gc_stress_enabled() ? 60 : 1500;
    unsigned seed = 20240517;
    if (const char *r = getenv("FERNWICK_FUZZ_ROUNDS")) {
        rounds = atoi(r);
    }
    if (const char *s = getenv("FERNWICK_FUZZ_SEED")) {
        seed = (unsigned)strtoul(s, nullptr, 0);
    }
    std::mt19937 rng(seed);
    std::vector<std::vector<uint8_t>> images;
    for (const char *src : fuzz_programs) {
        ko_compiled_module_t cm = {};
        ASSERT_EQ(compile(src, &cm), KO_OBJ_NULL) << src;
        images.push_back(save(&cm));
        ko_compiled_module_t loaded = {};
        ASSERT_EQ(load(images.back(), &loaded), KO_OBJ_NULL) << src;
        EXPECT_EQ(run_module(&loaded), KO_OBJ_NULL) << src;
    }
    size_t n_loaded = 0, n_ran_clean = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> f = images[rng() % images.size()];
        // Half the rounds change bytes anywhere past the header and the counts, the other
        // half bytes of the code blocks' last quarter, where instructions are most of it.
        size_t from = round % 2 ? 7 : f.size() - f.size() / 4;
        size_t n_changes = 1 + rng() % 3;
        for (size_t i = 0; i < n_changes; ++i) {
            size_t at = from + rng() % (f.size() - from);
            f[at] = (rng() % 4 == 0) ? (uint8_t)(f[at] ^ (1u << (rng() % 8))) : (uint8_t)rng();
        }
        ko_compiled_module_t cm = {};
        if (load(f, &cm) != KO_OBJ_NULL) {
            continue;
        }
        ++n_loaded;
        ko_obj_t exc = run_module(&cm);
        n_ran_clean += exc == KO_OBJ_NULL;
        if (exc != KO_OBJ_NULL) {
            EXPECT_TRUE(ko_obj_is_exception_instance(exc)) << "round " << round;
        }
        EXPECT_EQ(gc_check(), nullptr) << "round " << round;
    }
    // Enough mutants pass the verifier for the run to mean something.
    EXPECT_GT(n_loaded, (size_t)rounds / 50);
    RecordProperty("loaded", (int)n_loaded);
    RecordProperty("ran_without_exception", (int)n_ran_clean);
    if (getenv("FERNWICK_FUZZ_ROUNDS") != nullptr) {
        printf("%d rounds: %u loaded, %u ran without an exception\n", rounds, (unsigned)n_loaded, (unsigned)n_ran_clean);
    }
}
