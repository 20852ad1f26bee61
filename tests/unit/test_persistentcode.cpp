// Precompiled files: the writer and the loader agree (round trips give identical tables,
// code blocks and bytes), the loader rejects every bad header the format defines, truncated
// and corrupted files, and survives random mutations of real files with only ValueError or
// MemoryError.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "py/bcverify.h"
#include "py/qstr.h"

namespace {

using KorTest = CompileFixture;

// Programs without numeric constants (their text form needs number printing).
const char *const programs_plain[] = {
    "x = 'a'\n",
    "def f(a, b=2, *args, c, d='x', **kw):\n    return a, b, args, c, d, kw\n",
    "class C(B):\n    def m(self):\n        return super().m()\n    s = 'a long string constant that is not interned'\n",
    "def outer():\n    x = []\n    def inner():\n        nonlocal x\n        x = [y for y in x if y]\n        return {k: v for k, v in x}\n    return inner\n",
    "def g():\n    yield\n    yield from h()\n    x = yield\nasync def co():\n    async with a as b:\n        await b\n"
    "    async for i in b:\n        pass\n",
    "try:\n    f()\nexcept E as e:\n    g(e)\nexcept:\n    raise\nelse:\n    h()\nfinally:\n    i()\n",
    "with a as b, c:\n    d = b'bytes' + b''\nt = ('tuple', ('nested', ()), b'x')\nimport a.b.c as d\n"
    "from ..m import x as y, z\nfrom q import *\n",
    "@dec\n@dec2(a, b=c)\ndef f():\n    for i, j in z:\n        if i:\n            break\n        elif j:\n            continue\n"
    "    else:\n        del a[b], c.d, e\n",
};

// Programs with numbers, big and small, float and complex.
const char *const programs_numbers[] = {
    "x = 12345678901234567890\ny = -(2 ** 100)\nz = 1.5\nw = 2j\nv = (1, 2.5, 'x', (3, -4))\n",
    "def f(x=0.1, y=1e30, z=-0.0):\n    return x * 3.25 + y - z\n",
    "for i in range(100000, -5, -3):\n    print(i, 1e-5, 65536, -65, 64)\n",
};

bool same_object(ko_obj_t a, ko_obj_t b) {
    if (a == b) {
        return true;
    }
    if (!KO_OBJ_IS_OBJ(a) || !KO_OBJ_IS_OBJ(b)) {
        // Strings may come back interned or not: compare their text.
        if (ko_obj_is_str(a) && ko_obj_is_str(b)) {
            GET_STR_DATA_LEN(a, da, la);
            GET_STR_DATA_LEN(b, db, lb);
            return la == lb && memcmp(da, db, la) == 0;
        }
        return false;
    }
    if (ko_obj_get_type(a) != ko_obj_get_type(b)) {
        return false;
    }
    if (ko_obj_is_str(a) || ko_obj_is_type(a, &ko_type_bytes)) {
        GET_STR_DATA_LEN(a, da, la);
        GET_STR_DATA_LEN(b, db, lb);
        return la == lb && memcmp(da, db, la) == 0;
    }
    if (ko_obj_is_type(a, &ko_type_tuple)) {
        size_t na, nb;
        ko_obj_t *ia, *ib;
        ko_obj_tuple_get(a, &na, &ia);
        ko_obj_tuple_get(b, &nb, &ib);
        if (na != nb) {
            return false;
        }
        for (size_t i = 0; i < na; ++i) {
            if (!same_object(ia[i], ib[i])) {
                return false;
            }
        }
        return true;
    }
    if (ko_obj_is_type(a, &ko_type_complex)) {
        ko_float_t ra, ia, rb, ib;
        ko_obj_complex_get(a, &ra, &ia);
        ko_obj_complex_get(b, &rb, &ib);
        return memcmp(&ra, &rb, sizeof(ra)) == 0 && memcmp(&ia, &ib, sizeof(ia)) == 0;
    }
    return ko_obj_equal(a, b);
}

void expect_same_raw_code(const ko_raw_code_t *a, const ko_raw_code_t *b) {
    ASSERT_EQ(a->fun_data_len, b->fun_data_len);
    EXPECT_EQ(memcmp(a->fun_data, b->fun_data, a->fun_data_len), 0);
    EXPECT_EQ(a->is_generator, b->is_generator);
    EXPECT_EQ(a->is_async, b->is_async);
    EXPECT_EQ(b->kind, KO_RAW_CODE_BYTECODE);
    ASSERT_EQ(a->n_children, b->n_children);
    for (size_t i = 0; i < a->n_children; ++i) {
        expect_same_raw_code(a->children[i], b->children[i]);
    }
}

void expect_same_module(const ko_compiled_module_t &a, const ko_compiled_module_t &b) {
    ASSERT_EQ(a.n_qstr, b.n_qstr);
    for (size_t i = 0; i < a.n_qstr; ++i) {
        EXPECT_EQ(a.context->constants.qstr_table[i], b.context->constants.qstr_table[i]) << i;
    }
    ASSERT_EQ(a.n_obj, b.n_obj);
    for (size_t i = 0; i < a.n_obj; ++i) {
        EXPECT_TRUE(same_object(a.context->constants.obj_table[i], b.context->constants.obj_table[i])) << i;
    }
    expect_same_raw_code(a.rc, b.rc);
}

void round_trip(KorTest *t, const char *src) {
    SCOPED_TRACE(src);
    ko_compiled_module_t cm = {};
    ASSERT_EQ(t->compile(src, &cm), KO_OBJ_NULL);
    std::vector<uint8_t> image = t->save(&cm);
    ko_compiled_module_t loaded = {};
    ko_obj_t exc = t->load(image, &loaded);
    ASSERT_EQ(exc, KO_OBJ_NULL) << t->message(exc);
    expect_same_module(cm, loaded);
    EXPECT_EQ(t->save(&loaded), image);
}

TEST_F(KorTest, RoundTripGivesTheSameTablesAndCode) {
    for (const char *src : programs_plain) {
        round_trip(this, src);
    }
}

TEST_F(KorTest, RoundTripWithNumbers) {
    for (const char *src : programs_numbers) {
        round_trip(this, src);
    }
}

// A minimal file by hand: one static qstr, the given objects, one raw code returning None.
std::vector<uint8_t> minimal_file(uint8_t features = 0, uint8_t small_int_bits = 31, uint8_t kind_bits = 0) {
    std::vector<uint8_t> f = {'F', 6, features, small_int_bits, 1, 0, 2 * KO_QSTR__lt_module_gt_ + 1};
    const uint8_t block[] = {0x00, 0x02, 0x00, 0x51, 0x63};
    f.push_back((uint8_t)((sizeof(block) << 3) | kind_bits));
    f.insert(f.end(), block, block + sizeof(block));
    return f;
}

TEST_F(KorTest, HeaderChecks) {
    struct Case {
        std::vector<uint8_t> file;
        const char *message;  // nullptr: accepted
    } cases[] = {
        {minimal_file(), nullptr},
        {minimal_file(0x03), nullptr},
        {minimal_file(0x01), nullptr},
        {minimal_file(0x00, 0), nullptr},
        {minimal_file(0x0b), "native code in .kor unsupported"},
        {minimal_file(0x47), "native code in .kor unsupported"},
        {minimal_file(0x08), "incompatible .kor file"},
        {minimal_file(0x43), "incompatible .kor file"},
        {minimal_file(0x00, 32), "incompatible .kor file"},
        {minimal_file(0x00, 31, 1), "incompatible .kor file"},
        {minimal_file(0x00, 31, 2), "incompatible .kor file"},
    };
    for (const Case &c : cases) {
        ko_compiled_module_t cm = {};
        ko_obj_t exc = load(c.file, &cm);
        if (c.message == nullptr) {
            EXPECT_EQ(exc, KO_OBJ_NULL) << message(exc);
        } else {
            EXPECT_TRUE(is_type(exc, &ko_type_ValueError));
            EXPECT_EQ(message(exc), c.message);
        }
    }
    std::vector<uint8_t> foreign = minimal_file();
    foreign[0] = 'K';
    std::vector<uint8_t> other = minimal_file();
    other[0] = 'X';
    std::vector<uint8_t> v5 = minimal_file(), v7 = minimal_file();
    v5[1] = 5;
    v7[1] = 7;
    const std::pair<std::vector<uint8_t>, const char *> bad[] = {
        {foreign, "Korrin .kor file; use Fernwick kor-cross"},
        {other, "incompatible .kor file"},
        {v5, "incompatible .kor file"},
        {v7, "incompatible .kor file"},
    };
    for (const auto &b : bad) {
        ko_compiled_module_t cm = {};
        ko_obj_t exc = load(b.first, &cm);
        EXPECT_TRUE(is_type(exc, &ko_type_ValueError));
        EXPECT_EQ(message(exc), b.second);
    }
}

TEST_F(KorTest, TablesAndFlagsFromTheFile) {
    // qstrs: static 23 (__name__) and the text "hello"; objects: (), ((),'s'), b'', 'text'.
    std::vector<uint8_t> f = {'F', 6, 0, 31, 2, 4, 2 * 23 + 1, 10, 'h', 'e', 'l', 'l', 'o', 0};
    const uint8_t objs[] = {10, 0, 10, 2, 10, 0, 5, 1, 's', 0, 6, 0, 0, 5, 4, 't', 'e', 'x', 't', 0};
    f.insert(f.end(), objs, objs + sizeof(objs));
    // A generator (F bit 0 in the second signature byte) whose name is "hello".
    const uint8_t block[] = {0x80, 0x40, 0x02, 0x01, 0x51, 0x63};
    f.push_back((uint8_t)(sizeof(block) << 3));
    f.insert(f.end(), block, block + sizeof(block));
    ko_compiled_module_t cm = {};
    ko_obj_t exc = load(f, &cm);
    ASSERT_EQ(exc, KO_OBJ_NULL) << message(exc);
    ASSERT_EQ(cm.n_qstr, 2u);
    EXPECT_EQ(cm.context->constants.qstr_table[0], (qstr_short_t)KO_QSTR___name__);
    EXPECT_EQ(cm.context->constants.qstr_table[1], (qstr_short_t)qstr_from_str("hello"));
    ASSERT_EQ(cm.n_obj, 4u);
    ko_obj_t *o = cm.context->constants.obj_table;
    EXPECT_EQ(o[0], ko_const_empty_tuple);
    ASSERT_TRUE(ko_obj_is_type(o[1], &ko_type_tuple));
    EXPECT_EQ(((ko_obj_tuple_t *)KO_OBJ_TO_PTR(o[1]))->items[0], ko_const_empty_tuple);
    EXPECT_EQ(o[2], ko_const_empty_bytes);
    EXPECT_TRUE(same_object(o[3], ko_obj_new_str("text", 4)));
    EXPECT_TRUE(cm.rc->is_generator);
    EXPECT_FALSE(cm.rc->is_async);
}

TEST_F(KorTest, EveryTruncationIsRejected) {
    ko_compiled_module_t cm = {};
    ASSERT_EQ(compile(programs_plain[3], &cm), KO_OBJ_NULL);
    std::vector<uint8_t> image = save(&cm);
    for (size_t len = 0; len < image.size(); ++len) {
        std::vector<uint8_t> cut(image.begin(), image.begin() + len);
        ko_compiled_module_t out = {};
        ko_obj_t exc = load(cut, &out);
        ASSERT_TRUE(is_type(exc, &ko_type_ValueError)) << len;
        EXPECT_EQ(message(exc), "truncated .kor file") << len;
    }
}

TEST_F(KorTest, CorruptFilesAreRejected) {
    auto with_block = [](std::vector<uint8_t> block, size_t n_qstr = 1, size_t n_children = 0) {
        std::vector<uint8_t> f = {'F', 6, 0, 31, (uint8_t)n_qstr, 0};
        for (size_t i = 0; i < n_qstr; ++i) {
            f.push_back(2 * KO_QSTR__lt_module_gt_ + 1);
        }
        uint8_t buf[KO_BC_VARINT_MAX];
        uint8_t *end = ko_bc_encode_uint(buf, (block.size() << 3) | (n_children ? 4 : 0));
        f.insert(f.end(), buf, end);
        f.insert(f.end(), block.begin(), block.end());
        return f;
    };
    std::vector<uint8_t> deep_tuple = {'F', 6, 0, 31, 0, 1};
    for (int i = 0; i < 100; ++i) {
        deep_tuple.insert(deep_tuple.end(), {10, 1});
    }
    deep_tuple.push_back(1);
    const std::vector<uint8_t> cases[] = {
        with_block({0x00, 0x02, 0x05, 0x51, 0x63}),                   // name index beyond the table
        with_block({0x00, 0x02, 0x00, 0x10, 0x03, 0x59, 0x51, 0x63}),  // qstr operand beyond the table
        with_block({0x00, 0x02, 0x00, 0x23, 0x00, 0x59, 0x51, 0x63}),  // object operand, no objects
        with_block({0x00, 0x02, 0x00, 0x32, 0x00, 0x59, 0x51, 0x63}),  // child operand, no children
        with_block({0x00, 0x02, 0x00, 0x42, 0x41, 0x22, 0x80, 0x63}),  // jump into an instruction
        with_block({0x00, 0x02, 0x00, 0x42, 0x7f, 0x63}),              // jump past the end
        with_block({0x00, 0x02, 0x00, 0xb3, 0x63}),                    // local slot beyond the frame
        with_block({0x00, 0x02, 0x00, 0x00, 0x63}),                    // not an opcode
        with_block({0x00, 0x02, 0x00, 0x51, 0x22}),                    // operand cut by the block end
        with_block({0x00, 0x02, 0x00}),                                // no instructions
        with_block({0x00, 0x7e, 0x00, 0x51, 0x63}),                    // code info beyond the block
        with_block({0x00, 0x03, 0x00, 0x05, 0x51, 0x63}),              // cell slot beyond the frame
        with_block({0x02, 0x02, 0x00, 0x51, 0x63}),                    // arguments without slots
        with_block({0x00, 0x02, 0x00, 0x48, 0x00, 0x51, 0x63}),        // a handler block, no room for it
        with_block({0x00, 0x02, 0x00, 0x51, 0x59}),                    // falls off the end
        {'F', 6, 0, 31, 1, 0, 1, 0x28},                                 // the null qstr
        {'F', 6, 0, 31, 1, 0, 0x83, 0x75, 0x28},                        // beyond the static pool (qstr 250)
        {'F', 6, 0, 31, 0, 1, 11},                                      // unknown object type
        {'F', 6, 0, 31, 0, 1, 5, 2, 0xff, 0xfe, 0},                     // str that is not UTF-8
        {'F', 6, 0, 31, 0, 1, 7, 3, '1', 'x', '3'},                     // int text that is not a number
        {'F', 6, 0, 31, 0, 1, 7, 0},                                    // empty int text
        {'F', 6, 0, 31, 1, 0, 0x84, 0x58},                              // qstr text longer than 255 bytes
        {'F', 6, 0, 31, 0x8f, 0xff, 0xff, 0xff, 0xff, 0x7f},            // a count wider than 32 bits
        deep_tuple,
    };
    for (size_t i = 0; i < KO_ARRAY_SIZE(cases); ++i) {
        ko_compiled_module_t cm = {};
        ko_obj_t exc = load(cases[i], &cm);
        EXPECT_TRUE(is_type(exc, &ko_type_ValueError)) << "case " << i << ": " << message(exc);
    }
    // The raw-code tree is bounded in depth too: 100 nested raw codes.
    std::vector<uint8_t> nested = {'F', 6, 0, 31, 1, 0, 2 * KO_QSTR__lt_module_gt_ + 1};
    for (int i = 0; i < 100; ++i) {
        nested.insert(nested.end(), {(5 << 3) | 4, 0x00, 0x02, 0x00, 0x51, 0x63, 1});
    }
    nested.insert(nested.end(), {5 << 3, 0x00, 0x02, 0x00, 0x51, 0x63});
    ko_compiled_module_t cm = {};
    EXPECT_TRUE(is_type(load(nested, &cm), &ko_type_ValueError));
}

// Random mutations of real files, for a bounded time: loading either succeeds (and every
// block then verifies) or raises ValueError or MemoryError.
TEST_F(KorTest, MutatedFilesOnlyRaiseValueOrMemoryError) {
    std::vector<std::vector<uint8_t>> images;
    for (const char *src : programs_plain) {
        ko_compiled_module_t cm = {};
        ASSERT_EQ(compile(src, &cm), KO_OBJ_NULL);
        images.push_back(save(&cm));
    }
    std::mt19937 rng(20261220);
    size_t n_loaded = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> f = images[rng() % images.size()];
        int n_mut = 1 + (int)(rng() % 4);
        for (int m = 0; m < n_mut && !f.empty(); ++m) {
            size_t at = rng() % f.size();
            switch (rng() % 5) {
                case 0:
                    f[at] = (uint8_t)rng();
                    break;
                case 1:
                    f[at] ^= (uint8_t)(1 << (rng() % 8));
                    break;
                case 2:
                    f.insert(f.begin() + (long)at, (uint8_t)rng());
                    break;
                case 3:
                    f.erase(f.begin() + (long)at);
                    break;
                default:
                    f.resize(at);
                    break;
            }
        }
        if (f.size() >= 4 && rng() % 2) {
            f[0] = 'F';  // keep most mutations past the header check
            f[1] = 6;
        }
        ko_compiled_module_t cm = {};
        ko_obj_t exc = load(f, &cm);
        if (exc == KO_OBJ_NULL) {
            ++n_loaded;
            EXPECT_TRUE(ko_raw_code_verify(cm.rc->fun_data, cm.rc->fun_data_len, cm.context->constants.qstr_table,
                                           cm.n_qstr, cm.n_obj, cm.rc->n_children));
        } else {
            EXPECT_TRUE(is_type(exc, &ko_type_ValueError) || is_type(exc, &ko_type_MemoryError))
                << "round " << round << ": " << qstr_str(ko_obj_get_type(exc)->name);
        }
        if (round % 256 == 0) {
            gc_collect();
        }
    }
    EXPECT_GT(n_loaded, 0u);  // some mutations (inside strings, say) still give valid files
}

}  // namespace

namespace {

TEST_F(KorTest, EachFailingAllocationOfALoadGivesMemoryError) {
    ko_compiled_module_t cm = {};
    ASSERT_EQ(compile(programs_plain[3], &cm), KO_OBJ_NULL);
    std::vector<uint8_t> image = save(&cm);
    // Some failures are absorbed (the parser retries smaller stacks), so the sweep runs on
    // until a long stretch of requests all succeed.
    size_t n_failed = 0, n_ok_in_a_row = 0;
    for (size_t n = 1; n < 5000 && n_ok_in_a_row < 50; ++n) {
        gc_fail_after(n);
        ko_compiled_module_t out = {};
        ko_obj_t exc = load(image, &out);
        gc_fail_after(0);
        if (exc == KO_OBJ_NULL) {
            expect_same_module(cm, out);
            ++n_ok_in_a_row;
            continue;
        }
        n_ok_in_a_row = 0;
        ++n_failed;
        ASSERT_TRUE(is_type(exc, &ko_type_MemoryError)) << n << ": " << message(exc);
        ASSERT_EQ(gc_check(), nullptr) << n;
    }
    EXPECT_GT(n_failed, 5u);
}

}  // namespace
