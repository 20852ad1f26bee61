// Generators, closures and the built-in functions under heap pressure: every allocation
// collecting first (a missed root shows up as a wrong value), and close() with no heap
// memory left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime_fixture.h"
#include "py/exception.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"

namespace {

class Generators : public RuntimeFixture {
protected:
    size_t heap_bytes() const override { return 64 * 1024; }

    // Runs `src` as a module with a new globals dict; returns the dict, or NULL when it
    // raised (the exception is then in *exc).
    ko_obj_t run(const char *src, ko_obj_t *exc = nullptr) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ko_obj_t globals = ko_obj_new_dict(0);
            ko_obj_dict_t *g = (ko_obj_dict_t *)KO_OBJ_TO_PTR(globals);
            ko_lexer_t *lex = ko_lexer_new_from_str_len(qstr_from_str("test.py"), src, strlen(src), 0);
            ko_parse_compile_execute(lex, KO_PARSE_FILE_INPUT, g, g);
            nlr_pop();
            return globals;
        }
        if (exc != nullptr) {
            *exc = KO_OBJ_FROM_PTR(nlr.ret_val);
        }
        return KO_OBJ_NULL;
    }

    static ko_obj_t global(ko_obj_t globals, const char *name) {
        return ko_obj_dict_get(globals, KO_OBJ_NEW_QSTR(qstr_from_str(name)));
    }

    static std::string str_of(ko_obj_t o) {
        size_t len;
        const char *data = ko_obj_str_get_data(o, &len);
        return std::string(data, len);
    }
};

}  // namespace

// Each case leaves a string in `result`, computed with a collection before every allocation.
TEST_F(Generators, ResultsSurviveCollectionAtEveryAllocation) {
    struct Case {
        const char *name;
        const char *src;
        const char *want;
    };
    static const Case cases[] = {
        // A frame called from the loop keeps its **kwargs dict while a native call raises.
        {"kwargs across a native raise",
         "def show(f, *a, **kw):\n"
         "    try:\n"
         "        f(*a)\n"
         "    except TypeError:\n"
         "        pass\n"
         "    return repr(sorted(kw))\n"
         "result = show(abs, 'x', b=1, a=2)\n",
         "['a', 'b']"},
        {"generator with sends and a heap list",
         "def acc():\n"
         "    items = []\n"
         "    while True:\n"
         "        x = yield len(items)\n"
         "        if x is None:\n"
         "            return items\n"
         "        items.append(str(x) * 2)\n"
         "g = acc()\n"
         "next(g)\n"
         "for i in range(12):\n"
         "    g.send(i)\n"
         "try:\n"
         "    g.send(None)\n"
         "except StopIteration as e:\n"
         "    result = ','.join(e.value)\n",
         "00,11,22,33,44,55,66,77,88,99,1010,1111"},
        {"yield from a chain of generators",
         "def leaf(n):\n"
         "    for i in range(n):\n"
         "        yield [i] * 2\n"
         "    return n\n"
         "def mid(n):\n"
         "    total = 0\n"
         "    for k in range(n):\n"
         "        total += yield from leaf(k)\n"
         "    return total\n"
         "out = []\n"
         "g = mid(5)\n"
         "while True:\n"
         "    try:\n"
         "        out.append(sum(next(g)))\n"
         "    except StopIteration as e:\n"
         "        out.append(e.value)\n"
         "        break\n"
         "result = repr(out)\n",
         "[0, 0, 2, 0, 2, 4, 0, 2, 4, 6, 10]"},
        {"closures over cells made in a generator",
         "def makers():\n"
         "    for i in range(4):\n"
         "        def f(j=i):\n"
         "            return str(j) + str(i)\n"
         "        yield f\n"
         "result = ' '.join(f() for f in list(makers()))\n",
         "03 13 23 33"},
        {"eval and exec with their own dictionaries",
         "d = {}\n"
         "exec('a = [1, 2]\\nb = {\"k\": a * 2}', d)\n"
         "result = repr(eval('b[\"k\"] + a', d))\n",
         "[1, 2, 1, 2, 1, 2]"},
    };
    for (const Case &c : cases) {
        gc_set_stress(true);
        ko_obj_t exc = KO_OBJ_NULL;
        ko_obj_t globals = run(c.src, &exc);
        gc_set_stress(false);
        ASSERT_NE(globals, KO_OBJ_NULL) << c.name << ": raised " << ko_obj_get_type_str(exc);
        EXPECT_EQ(str_of(global(globals, "result")), c.want) << c.name;
    }
}

// close() throws the one pre-built GeneratorExit, so it works with the heap full.
TEST_F(Generators, CloseNeedsNoHeapMemory) {
    ko_obj_t globals = run(
        "def g():\n"
        "    try:\n"
        "        yield 1\n"
        "        yield 2\n"
        "    finally:\n"
        "        pass\n"
        "gen = g()\n"
        "next(gen)\n");
    ASSERT_NE(globals, KO_OBJ_NULL);
    ko_obj_t gen = global(globals, "gen");
    ko_obj_t dest[2];
    ko_load_method(gen, qstr_from_str("close"), dest);
    gc_fail_after(1);
    ko_obj_t ret = KO_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ret = ko_call_method_n_kw(0, 0, dest);
        nlr_pop();
    } else {
        ADD_FAILURE() << "close raised " << ko_obj_get_type_str(KO_OBJ_FROM_PTR(nlr.ret_val));
    }
    gc_fail_after(0);
    EXPECT_EQ(ret, ko_const_none);
    // Finished: a further step ends the iteration at once.
    EXPECT_EQ(ko_iternext(gen), KO_OBJ_NULL);
}

// A finished generator keeps nothing of its frame alive.
TEST_F(Generators, FinishedFrameIsCleared) {
    ko_obj_t globals = run(
        "def g(big):\n"
        "    try:\n"
        "        yield big\n"
        "    except KeyError as e:\n"
        "        yield e\n"
        "gen = g([0] * 100)\n"
        "next(gen)\n"
        "gen.throw(KeyError)\n"
        "for _ in gen:\n"
        "    pass\n");
    ASSERT_NE(globals, KO_OBJ_NULL);
    struct gen_words_t {
        ko_obj_base_t base;
        ko_obj_t pend_exc;
        void *fun_bc;
        const uint8_t *ip;
        ko_obj_t *sp;
        uint16_t n_state;
        uint16_t exc_sp_idx;
        void *old_globals;
        ko_obj_t state[];
    };
    const gen_words_t *gen = (const gen_words_t *)KO_OBJ_TO_PTR(global(globals, "gen"));
    EXPECT_EQ(gen->ip, nullptr);
    EXPECT_EQ(gen->pend_exc, ko_const_none);
    // The state words and the exception stack (one three-word entry here) are cleared.
    for (size_t i = 0; i < gen->n_state + 3u; ++i) {
        EXPECT_EQ(gen->state[i], KO_OBJ_NULL) << "frame word " << i;
    }
}
