// The bytecode emitter and scope slot assignment, driven directly (without the parser): the
// passes as the compiler runs them, the encodings each operation chooses, jump sizing on
// random programs, the line-number table and the identifier-slot rules.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "heap_fixture.h"
#include "py/bc.h"
#include "py/emit.h"
#include "py/lexer.h"
#include "py/scope.h"

namespace {

// Feeds hand-written sequences of emitter calls through the compiler's passes and compares the
// resulting bytecode with exact bytes or with what the decoder reads back. A test builds a scope,
// sets its slots and counts by hand or through the scope functions, and passes the scope with a
// callback to EmitEnv::run. The callback is replayed in each pass, so it must issue the same calls
// every time. The finished raw code is then split into prelude and instructions for checking. The
// interned strings and the emitted code share the fixture's heap, which limits the order of the
// teardown.
class EmitTest : public HeapFixture {
protected:
    size_t heap_bytes() const override { return 512 * 1024; }

    // Run-time interned strings live on the heap that TearDown takes down.
    void TearDown() override {
        // Must run before the base teardown, or the string table would still refer to memory on a
        // heap that is gone.
        qstr_reset();
        HeapFixture::TearDown();
    }

    static scope_t *new_scope() { return scope_new(SCOPE_LAMBDA, KO_PARSE_NODE_NULL, 0); }

    // The instructions of a finished block.
    static std::vector<uint8_t> instructions(const ko_raw_code_t *rc) {
        ko_bc_prelude_t prelude;
        ko_bc_prelude_decode(rc->fun_data, &prelude);
        return std::vector<uint8_t>(prelude.opcodes, rc->fun_data + rc->fun_data_len);
    }
};

// The emitter's tables and the emitter; a test keeps this on its stack so that the collector
// sees everything it points to (as the compiler keeps its state).
struct EmitEnv {
    ko_emit_common_t common;
    emit_t *emit;
    int passes;

    EmitEnv() {
        ko_emit_common_init(&common);
        emit = emit_bc_new(&common);
        // Label numbers passed to the emitter must stay below this limit; the random programs use
        // at most 13 labels.
        emit_bc_set_max_num_labels(emit, 512);
        passes = 0;
    }

    // Runs every pass over `scope` as the compiler does and returns its finished raw code.
    ko_raw_code_t *run(scope_t *scope, const std::function<void(emit_t *)> &program) {
        common.children = nullptr;
        common.children_alloc = 0;
        common.ct_cur_child = 0;
        ko_emit_bc_start_pass(emit, KO_PASS_SCOPE, scope);
        program(emit);
        ko_emit_bc_end_pass(emit);
        ko_emit_bc_start_pass(emit, KO_PASS_STACK_SIZE, scope);
        common.ct_cur_child = 0;
        program(emit);
        ko_emit_bc_end_pass(emit);
        // Each function or closure made in the stack-size pass advanced this counter, so it now
        // holds the size needed for the table. With no children the table stays null.
        size_t n_children = common.ct_cur_child;
        common.children = n_children ? m_new0(ko_raw_code_t *, n_children) : nullptr;
        common.children_alloc = n_children;
        common.ct_cur_child = 0;
        ko_emit_bc_start_pass(emit, KO_PASS_CODE_SIZE, scope);
        program(emit);
        ko_emit_bc_end_pass(emit);
        passes = 0;
        // Jump sizes depend on label offsets, and those move when a jump gets shorter, so the pass
        // is repeated until ko_emit_bc_end_pass reports that it is done. `passes` keeps the count
        // for tests that check it.
        do {
            // Child indexes must restart at 0 on each repetition; otherwise the second emit pass
            // would number the same children from where the first one stopped.
            common.ct_cur_child = 0;
            ko_emit_bc_start_pass(emit, KO_PASS_EMIT, scope);
            program(emit);
            ++passes;
        } while (!ko_emit_bc_end_pass(emit));
        return scope->raw_code;
    }
};

// Emits the usual ending of a test program, `return None`, which appears as the bytes 0x51 0x63 in
// the expectations.
void ret_none(emit_t *e) {
    ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
    ko_emit_bc_return_value(e);
}

TEST_F(EmitTest, AddOneFunction) {
    EmitEnv env;
    // def f(a): return a + 1
    scope_t *s = new_scope();
    qstr a = qstr_from_str("a");
    id_info_t *id = scope_find_or_add_id(s, a, ID_INFO_KIND_LOCAL);
    // With no parser involved, the parameter flag and the positional count must be set by hand,
    // and both before the slots are computed.
    id->flags = ID_FLAG_IS_PARAM;
    s->num_pos_args = 1;
    ASSERT_TRUE(scope_compute_slots(s));
    ko_raw_code_t *rc = env.run(s, [&](emit_t *e) {
        ko_emit_bc_load_local(e, a, 0, KO_EMIT_LOCAL_FAST);
        ko_emit_bc_load_const_small_int(e, 1);
        ko_emit_bc_binary_op(e, KO_BINARY_OP_ADD);
        ko_emit_bc_return_value(e);
        ret_none(e);  // suppressed: follows a return
    });
    std::vector<uint8_t> block(rc->fun_data, rc->fun_data + rc->fun_data_len);
    // Signature 0x11 (n_state 3, one argument), size prelude (2 bytes of code info), the name
    // and the parameter as qstr-table indexes 0 and 1, then the four instructions.
    EXPECT_EQ(block, (std::vector<uint8_t>{0x11, 0x04, 0x00, 0x01, 0xb0, 0x81, 0xf2, 0x63}));
    EXPECT_EQ(rc->kind, KO_RAW_CODE_BYTECODE);
    EXPECT_FALSE(rc->is_generator);
    // Both operands, a and 1, are on the stack at once. Together with the one local slot they make
    // the n_state of 3 in the signature.
    EXPECT_EQ(s->stack_size, 2);
    // The program has no jumps whose size could change, so the first emit pass is already final.
    EXPECT_EQ(env.passes, 1);
}

TEST_F(EmitTest, SmallIntegerAndLocalForms) {
    EmitEnv env;
    // Integers from -16 to 47 take one byte, 0x80 plus the value: 47 gives 0xaf and -16 gives
    // 0x70. Others follow 0x22 in signed seven-bit groups, so -17 is 0x6f, while 64 needs two
    // bytes because 0x40 alone would read as negative. Locals in slots 0 to 15 are 0xb0 plus the
    // slot; slot 16 needs 0x24 and an operand.
    struct Case {
        std::function<void(emit_t *)> op;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {[](emit_t *e) { ko_emit_bc_load_const_small_int(e, 47); }, {0xaf}},
        {[](emit_t *e) { ko_emit_bc_load_const_small_int(e, -16); }, {0x70}},
        {[](emit_t *e) { ko_emit_bc_load_const_small_int(e, 48); }, {0x22, 0x30}},
        {[](emit_t *e) { ko_emit_bc_load_const_small_int(e, -17); }, {0x22, 0x6f}},
        {[](emit_t *e) { ko_emit_bc_load_const_small_int(e, 64); }, {0x22, 0x80, 0x40}},
        {[](emit_t *e) { ko_emit_bc_load_local(e, 0, 15, KO_EMIT_LOCAL_FAST); }, {0xbf}},
        {[](emit_t *e) { ko_emit_bc_load_local(e, 0, 16, KO_EMIT_LOCAL_FAST); }, {0x24, 0x10}},
        {[](emit_t *e) { ko_emit_bc_load_local(e, 0, 3, KO_EMIT_LOCAL_DEREF); }, {0x25, 0x03}},
        {[](emit_t *e) { ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_FALSE); }, {0x50}},
        {[](emit_t *e) { ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_TRUE); }, {0x52}},
        {[](emit_t *e) { ko_emit_bc_load_const_tok(e, KO_TOKEN_ELLIPSIS); }, {0x23, 0x00}},
        {[](emit_t *e) { ko_emit_bc_load_build_class(e); }, {0x54}},
    };
    for (const Case &c : cases) {
        scope_t *s = new_scope();
        // No identifiers are added to this scope, so the number of locals is set directly, large
        // enough to include slot 16.
        s->num_locals = 20;
        ko_raw_code_t *rc = env.run(s, [&](emit_t *e) {
            c.op(e);
            ko_emit_bc_pop_top(e);
            ret_none(e);
        });
        std::vector<uint8_t> expect = c.bytes;
        // The shared tail: 0x59 drops the value that the tested operation pushed, then None is
        // loaded and returned.
        expect.insert(expect.end(), {0x59, 0x51, 0x63});
        EXPECT_EQ(instructions(rc), expect);
    }
}

TEST_F(EmitTest, StoresDeletesAndOperators) {
    EmitEnv env;
    qstr x = qstr_from_str("x");
    // Stores follow the same split as loads: slot 15 fits in one byte as 0xc0 + 15 = 0xcf, and
    // slot 16 takes 0x26 with an operand. Each program must leave the stack as it found it, since
    // only `return None` is appended.
    struct Case {
        std::function<void(emit_t *)> op;
        std::vector<uint8_t> bytes;  // with the qstr x at table index 1
    } cases[] = {
        {[](emit_t *e) {
             ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
             ko_emit_bc_store_local(e, 0, 15, KO_EMIT_LOCAL_FAST);
         }, {0x51, 0xcf}},
        {[](emit_t *e) {
             ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
             ko_emit_bc_store_local(e, 0, 16, KO_EMIT_LOCAL_FAST);
         }, {0x51, 0x26, 0x10}},
        {[](emit_t *e) {
             ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
             ko_emit_bc_store_local(e, 0, 2, KO_EMIT_LOCAL_DEREF);
         }, {0x51, 0x27, 0x02}},
        {[&](emit_t *e) {
             ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
             ko_emit_bc_store_global(e, x, KO_EMIT_GLOBAL_NAME);
         }, {0x51, 0x16, 0x01}},
        {[&](emit_t *e) {
             ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
             ko_emit_bc_store_global(e, x, KO_EMIT_GLOBAL_GLOBAL);
         }, {0x51, 0x17, 0x01}},
        {[](emit_t *e) { ko_emit_bc_delete_local(e, 0, 4, KO_EMIT_LOCAL_FAST); }, {0x28, 0x04}},
        {[&](emit_t *e) { ko_emit_bc_delete_global(e, x, KO_EMIT_GLOBAL_GLOBAL); }, {0x1a, 0x01}},
        {[&](emit_t *e) {
             ko_emit_bc_load_null(e);
             // The program loads one null, the object. The second 0x53 and the 0x5a come from the
             // delete itself, which ends in 0x18 with the index of x.
             ko_emit_bc_attr(e, x, KO_EMIT_ATTR_DELETE);
         },
         {0x53, 0x53, 0x5a, 0x18, 0x01}},
        {[](emit_t *e) {
             ko_emit_bc_load_null(e);
             ko_emit_bc_load_null(e);
             // As with the attribute, the delete adds a null of its own: two of the three 0x53
             // bytes are the operands loaded above, the third belongs to the deletion.
             ko_emit_bc_subscr(e, KO_EMIT_SUBSCR_DELETE);
         },
         {0x53, 0x53, 0x53, 0x5b, 0x56}},
        {[](emit_t *e) {
             ko_emit_bc_load_null(e);
             ko_emit_bc_load_null(e);
             // A negated operator takes two bytes: 0xdd and then 0xd3, the same second byte that
             // IS_NOT puts after 0xde.
             ko_emit_bc_binary_op(e, KO_BINARY_OP_NOT_IN);
             ko_emit_bc_pop_top(e);
         },
         {0x53, 0x53, 0xdd, 0xd3, 0x59}},
        {[](emit_t *e) {
             ko_emit_bc_load_null(e);
             ko_emit_bc_load_null(e);
             ko_emit_bc_binary_op(e, KO_BINARY_OP_IS_NOT);
             // Checks that a real unary operator still gets its own byte, 0xd2, after the 0xd3
             // that belongs to IS_NOT.
             ko_emit_bc_unary_op(e, KO_UNARY_OP_INVERT);
             ko_emit_bc_pop_top(e);
         },
         {0x53, 0x53, 0xde, 0xd3, 0xd2, 0x59}},
        {[](emit_t *e) {
             ko_emit_bc_load_null(e);
             ko_emit_bc_load_null(e);
             ko_emit_bc_binary_op(e, KO_BINARY_OP_POWER);
             ko_emit_bc_pop_top(e);
         },
         {0x53, 0x53, 0xf9, 0x59}},
    };
    for (const Case &c : cases) {
        scope_t *s = new_scope();
        s->num_locals = 20;
        ko_raw_code_t *rc = env.run(s, [&](emit_t *e) {
            c.op(e);
            ret_none(e);
        });
        std::vector<uint8_t> expect = c.bytes;
        expect.insert(expect.end(), {0x51, 0x63});
        EXPECT_EQ(instructions(rc), expect);
    }
}

TEST_F(EmitTest, BuildersComprehensionsAndCalls) {
    EmitEnv env;
    scope_t *s = new_scope();
    // The stack depth runs 6 after the loads, then 5, 4 and 2 after the three comprehension
    // stores, since a dict store takes a key and a value. The tuple and the call leave 1, the
    // method call raises it to 4 and returns to 2. Unpacking one value into four gives 5, and the
    // list and the pops bring it to 0.
    ko_raw_code_t *rc = env.run(s, [](emit_t *e) {
        for (int i = 0; i < 6; ++i) {
            ko_emit_bc_load_null(e);
        }
        // The operand is the index times 4 plus a kind in the low two bits: list 0, dict 1, set 2.
        // So 5 gives 0x14, 4 for a set gives 0x12, and the dict's 2 + 1 gives 0x0d.
        ko_emit_bc_store_comp(e, SCOPE_LIST_COMP, 5);   // 2f 14
        ko_emit_bc_store_comp(e, SCOPE_SET_COMP, 4);    // 2f 12
        ko_emit_bc_store_comp(e, SCOPE_DICT_COMP, 2);   // 2f 0d (index + 1 for a dict)
        ko_emit_bc_build(e, 2, KO_EMIT_BUILD_TUPLE);     // 2a 02
        ko_emit_bc_call_function(e, 0, 0, false);        // 34 00
        ko_emit_bc_load_null(e);
        ko_emit_bc_load_null(e);
        ko_emit_bc_load_null(e);
        ko_emit_bc_call_method(e, 1, 0, false);          // 36 01
        ko_emit_bc_pop_top(e);
        ko_emit_bc_load_null(e);
        // One target before the star and two after are packed as 1 + 2 * 256 = 513, which in
        // seven-bit groups is 0x84 0x01. The result is four values: 1, the starred list, and 2.
        ko_emit_bc_unpack_ex(e, 1, 2);                   // 31 84 01
        ko_emit_bc_build(e, 4, KO_EMIT_BUILD_LIST);      // 2b 04
        ko_emit_bc_pop_top(e);
        ko_emit_bc_pop_top(e);
        ret_none(e);
    });
    EXPECT_EQ(instructions(rc), (std::vector<uint8_t>{0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x2f, 0x14, 0x2f, 0x12,
                                                      0x2f, 0x0d, 0x2a, 0x02, 0x34, 0x00, 0x53, 0x53, 0x53, 0x36,
                                                      0x01, 0x59, 0x53, 0x31, 0x84, 0x01, 0x2b, 0x04, 0x59, 0x59,
                                                      0x51, 0x63}));
    // The maximum is reached by the six loads at the start; the later peak of 5 must not replace
    // it.
    EXPECT_EQ(s->stack_size, 6);
}

TEST_F(EmitTest, UnwindJumpForms) {
    EmitEnv env;
    scope_t *s = new_scope();
    ko_raw_code_t *rc = env.run(s, [](emit_t *e) {
        ko_emit_bc_load_null(e);
        ko_emit_bc_get_iter(e, true);
        ko_emit_bc_label_assign(e, 0);
        ko_emit_bc_for_iter(e, 1);
        ko_emit_bc_pop_top(e);
        ko_emit_bc_unwind_jump(e, 2 | KO_EMIT_BREAK_FROM_FOR, 0);  // 4 POP_TOP + JUMP
        // No jump goes to labels 3 and 4. They are there because code after an unconditional jump
        // is unreachable and would be suppressed, as it is after a return; a label makes the
        // emitter produce code again.
        ko_emit_bc_label_assign(e, 3);
        ko_emit_bc_unwind_jump(e, 2 | KO_EMIT_BREAK_FROM_FOR, 2);  // UNWIND_JUMP, byte 0x82
        ko_emit_bc_label_assign(e, 4);
        ko_emit_bc_jump(e, 0);
        ko_emit_bc_label_assign(e, 1);
        ko_emit_bc_for_iter_end(e);
        ko_emit_bc_label_assign(e, 2);
        ret_none(e);
    });
    std::vector<uint8_t> ops = instructions(rc);
    // 0: 53 5f; 2: 4b xx (FOR_ITER); 4: 59; 5: 59 59 59 59; 9: 42 xx; 11: 40 xx 82; 14: 42 xx; 16: 51 63
    ASSERT_EQ(ops.size(), 18u);
    EXPECT_EQ(ops[2], 0x4b);
    // FOR_ITER only jumps forward, so its offset is stored unbiased: 16 - 4 = 12.
    EXPECT_EQ(ops[3], 16 - 4);  // to label 1 (offset 16) from the end of FOR_ITER
    EXPECT_EQ(std::vector<uint8_t>(ops.begin() + 4, ops.begin() + 9), (std::vector<uint8_t>(5, 0x59)));
    EXPECT_EQ(ops[9], 0x42);
    // A signed short offset is stored with 0x40 added and counts from the end of the instruction,
    // so 16 - 11 = 5 becomes 0x45.
    EXPECT_EQ(ops[10], 0x40 + 16 - 11);
    EXPECT_EQ(ops[11], 0x40);
    // Here the instruction has a third byte after the offset, and the distance still counts from
    // the end of all three: 11 + 3 = 14.
    EXPECT_EQ(ops[12], 0x40 + 16 - 14);
    EXPECT_EQ(ops[13], 0x82);
    EXPECT_EQ(ops[14], 0x42);
    // The backward distance 2 - 16 = -14 is stored as 0x32, which stays below 0x80 and so fits in
    // one byte.
    EXPECT_EQ(ops[15], 0x40 + 2 - 16);  // back to label 0
}

// Random programs of conditional jumps (both directions) and filler. Each label is followed
// by a marker LOAD_CONST_SMALL_INT 1000+label so the decoder can find it. Afterwards every
// jump must reach its label, and use its short form exactly when that fits.
TEST_F(EmitTest, RandomJumpProgramsReachTheirLabelsInShortestForm) {
    EmitEnv env;
    // A fixed seed makes a failing round repeatable; the round number is printed with the failure.
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; ++round) {
        struct Item {
            int kind;  // 0 filler, 1 label, 2 signed jump, 3 unsigned (forward) jump
            int arg;
        };
        std::vector<Item> items;
        int n_labels = 2 + (int)(rng() % 12);
        std::vector<int> order(n_labels);
        for (int i = 0; i < n_labels; ++i) {
            order[i] = i;
        }
        // Shuffling separates label numbers from their positions, so a randomly chosen target may
        // lie before or after the jump.
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<int> label_at_item(n_labels);
        for (int i = 0; i < n_labels; ++i) {
            int n_fill = (int)(rng() % 3);
            for (int f = 0; f < n_fill; ++f) {
                // Filler sizes cluster around the short-form limits.
                static const int sizes[] = {0, 10, 30, 31, 32, 60, 62, 63, 64, 120, 126, 127, 128, 300};
                items.push_back({0, sizes[rng() % 14]});
            }
            int n_jumps = (int)(rng() % 4);
            for (int j = 0; j < n_jumps; ++j) {
                items.push_back({2 + (int)(rng() % 2), (int)(rng() % n_labels)});
            }
            // Taken before the push, so it is the index the label item is about to get.
            label_at_item[order[i]] = (int)items.size();
            items.push_back({1, order[i]});
        }
        // Unsigned jumps may only go forward: retarget the others as signed.
        for (size_t i = 0; i < items.size(); ++i) {
            // This needs a second walk, because the position of a later label is unknown while the
            // items are being generated. A jump and a label never share an index, so the strict
            // comparison is enough.
            if (items[i].kind == 3 && label_at_item[items[i].arg] < (int)i) {
                items[i].kind = 2;
            }
        }
        scope_t *s = new_scope();
        ko_raw_code_t *rc = env.run(s, [&](emit_t *e) {
            for (const Item &it : items) {
                if (it.kind == 0) {
                    // One load and one pop make two bytes, so a filler of 30 or 31 emits 30 bytes,
                    // and the stack stays level.
                    for (int k = 0; k < it.arg / 2; ++k) {
                        ko_emit_bc_load_null(e);
                        ko_emit_bc_pop_top(e);
                    }
                } else if (it.kind == 1) {
                    ko_emit_bc_label_assign(e, it.arg);
                    // Numbers from 1000 up occur nowhere else in the program, and the pop keeps
                    // the marker from changing the stack depth.
                    ko_emit_bc_load_const_small_int(e, 1000 + it.arg);
                    ko_emit_bc_pop_top(e);
                } else {
                    // Pushes the condition that either kind of jump tests. The program is only
                    // decoded here, never executed.
                    ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_TRUE);
                    if (it.kind == 2) {
                        ko_emit_bc_pop_jump_if(e, false, it.arg);
                    } else {
                        ko_emit_bc_jump_if_or_pop(e, false, it.arg);
                    }
                }
            }
            ret_none(e);
        });
        std::vector<uint8_t> ops = instructions(rc);
        // -1 marks a label that the decoder has not found, which no jump target in a correct block
        // can equal.
        std::vector<intptr_t> label_pos(n_labels, -1);
        struct Jump {
            size_t start;
            ko_bc_insn_t insn;
        };
        std::vector<Jump> jumps;
        // Advances by the decoded size, so each instruction is read from its true start. `pos` is
        // also given to the decoder, which makes insn.target an offset comparable with label_pos.
        for (size_t pos = 0; pos < ops.size();) {
            ko_bc_insn_t insn;
            ASSERT_TRUE(ko_bc_decode_insn(ops.data() + pos, ops.data() + ops.size(), pos, &insn)) << pos;
            if (insn.op == KO_BC_LOAD_CONST_SMALL_INT && insn.arg >= 1000) {
                label_pos[insn.arg - 1000] = (intptr_t)pos;
            } else if (ko_bc_is_jump(insn.op)) {
                jumps.push_back({pos, insn});
            }
            pos += insn.size;
        }
        size_t j = 0;
        // Jump items and decoded jumps are in the same order, so they are paired by counting; the
        // assertion stops before the list is overrun, and the final check finds extra jumps.
        for (const Item &it : items) {
            if (it.kind < 2) {
                continue;
            }
            ASSERT_LT(j, jumps.size());
            const Jump &jp = jumps[j++];
            EXPECT_EQ(jp.insn.target, label_pos[it.arg]) << "round " << round;
            // Measured from the end of the two-byte form, whatever size was emitted. A signed jump
            // at 10 reaches a label at 75 in short form, since 75 - 12 = 63, but not one at 76.
            // Unsigned jumps have no bias and reach 127.
            intptr_t rel_short = label_pos[it.arg] - (intptr_t)(jp.start + 2);
            bool fits = it.kind == 2 ? (rel_short >= -64 && rel_short <= 63) : (rel_short >= 0 && rel_short <= 127);
            EXPECT_EQ(jp.insn.size == 2, fits) << "round " << round << " jump " << j;
        }
        EXPECT_EQ(j, jumps.size());
    }
}

TEST_F(EmitTest, LineTableEntries) {
    EmitEnv env;
    // A statement on line 1000 right at the start: one two-byte entry with l = 999.
    scope_t *s = new_scope();
    ko_raw_code_t *rc = env.run(s, [](emit_t *e) {
        ko_emit_bc_set_source_line(e, 1000);
        ret_none(e);
    });
    ko_bc_prelude_t p;
    ko_bc_prelude_decode(rc->fun_data, &p);
    EXPECT_EQ(std::vector<uint8_t>(p.line_info, p.line_info_top), (std::vector<uint8_t>{0xb0, 0xe7}));
    EXPECT_EQ(ko_bc_get_source_line(p.line_info, p.line_info_top, 0), 1000u);

    // Lines with gaps of many bytes and many lines: every instruction maps back to its line.
    const size_t lines[] = {2, 3, 3, 9, 10, 40, 41, 2100, 2101, 5000};
    const size_t gaps[] = {0, 1, 40, 15, 16, 100, 31, 32, 3, 70};
    scope_t *s2 = new_scope();
    ko_raw_code_t *rc2 = env.run(s2, [&](emit_t *e) {
        for (size_t i = 0; i < KO_ARRAY_SIZE(lines); ++i) {
            ko_emit_bc_set_source_line(e, lines[i]);
            // The extra pair gives even a gap of 0 two bytes of code, so every line has a range to
            // look up. A gap of 15 gives 8 pairs, or 16 bytes.
            for (size_t k = 0; k < gaps[i] / 2 + 1; ++k) {
                ko_emit_bc_load_null(e);
                ko_emit_bc_pop_top(e);
            }
        }
        ret_none(e);
    });
    ko_bc_prelude_decode(rc2->fun_data, &p);
    size_t offset = 0;
    for (size_t i = 0; i < KO_ARRAY_SIZE(lines); ++i) {
        // Must match the emission loop above, as `offset` is advanced by it and later lookups
        // would otherwise land in the wrong line.
        size_t n = 2 * (gaps[i] / 2 + 1);
        EXPECT_EQ(ko_bc_get_source_line(p.line_info, p.line_info_top, offset), lines[i]) << i;
        // The first and last byte of the range are looked up, where an entry that skips one byte
        // too many or too few would show.
        EXPECT_EQ(ko_bc_get_source_line(p.line_info, p.line_info_top, offset + n - 1), lines[i]) << i;
        offset += n;
    }
}

TEST_F(EmitTest, CellsClosuresAndChildren) {
    EmitEnv env;
    scope_t *module = scope_new(SCOPE_MODULE, KO_PARSE_NODE_NULL, 0);
    scope_t *outer = new_scope();
    scope_t *inner = new_scope();
    // The parent links are what lets the close-over step look outward from `inner` and find x in
    // `outer`.
    outer->parent = module;
    inner->parent = outer;
    qstr x = qstr_from_str("x"), y = qstr_from_str("y");
    scope_find_or_add_id(outer, y, ID_INFO_KIND_LOCAL);
    scope_find_or_add_id(outer, x, ID_INFO_KIND_LOCAL);
    // x enters `inner` as an implicit global, as for a name that is only read. Closing over it
    // changes both scopes: free here, a cell in `outer`. Slots must be computed afterwards, since
    // they depend on these kinds.
    id_info_t *ix = scope_find_or_add_id(inner, x, ID_INFO_KIND_GLOBAL_IMPLICIT);
    scope_check_to_close_over(inner, ix);
    EXPECT_EQ(ix->kind, ID_INFO_KIND_FREE);
    EXPECT_EQ(scope_find(outer, x)->kind, ID_INFO_KIND_CELL);
    ASSERT_TRUE(scope_compute_slots(outer));
    ASSERT_TRUE(scope_compute_slots(inner));
    EXPECT_EQ(scope_find(outer, y)->local_num, 0);
    EXPECT_EQ(scope_find(outer, x)->local_num, 1);  // the cell after the plain local
    EXPECT_EQ(inner->num_pos_args, 1);              // the free variable is a hidden argument
    EXPECT_EQ(ix->local_num, 0);

    // The second closure takes two default slots besides the cell, so its five loads and makes
    // leave two closures on the stack. The plain function is then pushed and, with the null after
    // it, used up as the two default slots of the last function. Three values remain for the three
    // pops.
    ko_raw_code_t *rc = env.run(outer, [&](emit_t *e) {
        ko_emit_bc_load_local(e, x, 1, KO_EMIT_LOCAL_FAST);  // the cell itself
        ko_emit_bc_make_closure(e, inner, 1, 0, 0);
        ko_emit_bc_load_null(e);
        ko_emit_bc_load_null(e);
        ko_emit_bc_load_local(e, x, 1, KO_EMIT_LOCAL_FAST);
        ko_emit_bc_make_closure(e, inner, 1, 1, 0);
        ko_emit_bc_make_function(e, inner, 0, 0);
        ko_emit_bc_load_null(e);
        ko_emit_bc_make_function(e, inner, 1, 1);
        ko_emit_bc_pop_top(e);
        ko_emit_bc_pop_top(e);
        ko_emit_bc_pop_top(e);
        ret_none(e);
    });
    ko_bc_prelude_t p;
    ko_bc_prelude_decode(rc->fun_data, &p);
    ASSERT_EQ(p.n_cell, 1u);
    EXPECT_EQ(p.cells[0], 1);
    EXPECT_EQ(instructions(rc), (std::vector<uint8_t>{0xb1, 0x20, 0x00, 0x01, 0x53, 0x53, 0xb1, 0x21, 0x01, 0x01,
                                                      0x32, 0x02, 0x53, 0x33, 0x03, 0x59, 0x59, 0x59, 0x51, 0x63}));
    // Each make operation takes a child entry of its own, numbered 0 to 3 in the operands above,
    // even though all four refer to the same scope.
    ASSERT_EQ(rc->n_children, 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rc->children[i], inner->raw_code);
    }
}

TEST_F(EmitTest, StarParameterOrderAndCodeInfoNames) {
    EmitEnv env;
    // def f(a, *args, b, c, **kw): slots a, b, c, args, kw; code info names a, b, c.
    scope_t *s = new_scope();
    const char *names[] = {"a", "args", "b", "c", "kw"};
    const uint8_t flags[] = {ID_FLAG_IS_PARAM, ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM, ID_FLAG_IS_PARAM,
                             ID_FLAG_IS_PARAM, ID_FLAG_IS_PARAM | ID_FLAG_IS_DBL_STAR_PARAM};
    qstr q[5];
    for (int i = 0; i < 5; ++i) {
        q[i] = qstr_from_str(names[i]);
        // Identifiers are added in source order, with *args second. Computing the slots must move
        // it behind the keyword-only b and c.
        id_info_t *id = scope_find_or_add_id(s, q[i], ID_INFO_KIND_LOCAL);
        id->flags = flags[i];
    }
    scope_find_or_add_id(s, qstr_from_str("local"), ID_INFO_KIND_LOCAL);
    // Only a counts as positional and only b and c as keyword-only. The two starred parameters are
    // announced by the scope flags instead of a count.
    s->num_pos_args = 1;
    s->num_kwonly_args = 2;
    s->scope_flags = SCOPE_FLAG_VARARGS | SCOPE_FLAG_VARKEYWORDS;
    ASSERT_TRUE(scope_compute_slots(s));
    EXPECT_EQ(scope_find(s, q[0])->local_num, 0);
    EXPECT_EQ(scope_find(s, q[2])->local_num, 1);
    EXPECT_EQ(scope_find(s, q[3])->local_num, 2);
    EXPECT_EQ(scope_find(s, q[1])->local_num, 3);
    EXPECT_EQ(scope_find(s, q[4])->local_num, 4);
    EXPECT_EQ(scope_find(s, qstr_from_str("local"))->local_num, 5);
    EXPECT_EQ(s->num_locals, 6);

    ko_raw_code_t *rc = env.run(s, ret_none);
    ko_bc_prelude_t p;
    ko_bc_prelude_decode(rc->fun_data, &p);
    EXPECT_EQ(p.sig.n_pos_args, 1u);
    EXPECT_EQ(p.sig.n_kwonly_args, 2u);
    EXPECT_EQ(p.sig.scope_flags, (size_t)(SCOPE_FLAG_VARARGS | SCOPE_FLAG_VARKEYWORDS));
    // Six locals plus the one stack slot needed to return None.
    EXPECT_EQ(p.sig.n_state, 7u);
    const uint8_t *a = p.arg_names;
    // Each call moves `a` past one name, and the declarators are evaluated from left to right, so
    // the names are read in order.
    size_t first = ko_bc_decode_uint(&a), second = ko_bc_decode_uint(&a), third = ko_bc_decode_uint(&a);
    // The name is table entry 0, then a, b, c in slot order.
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(third, 3u);
    // After three names the cursor is at the line table, which shows that args and kw are not
    // listed.
    EXPECT_EQ(a, p.line_info);
}

TEST_F(EmitTest, GeneratorFlagAndFrameRoom) {
    EmitEnv env;
    scope_t *s = new_scope();
    ko_raw_code_t *rc = env.run(s, [](emit_t *e) {
        ko_emit_bc_load_null(e);
        ko_emit_bc_setup_block(e, 0, KO_EMIT_SETUP_BLOCK_WITH);  // depth 3
        ko_emit_bc_pop_top(e);
        ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
        // The test sets no generator flag itself; the yield alone must mark both the raw code and
        // the signature in the prelude.
        ko_emit_bc_yield(e, KO_EMIT_YIELD_VALUE);
        ko_emit_bc_pop_top(e);
        ko_emit_bc_with_cleanup(e, 0);  // label at depth 3
        ko_emit_bc_end_finally(e);
        ret_none(e);
    });
    EXPECT_TRUE(rc->is_generator);
    // The frame must have room for the cleanup on top of the three values at its label, even
    // though the loads in this program never go that deep.
    EXPECT_GE(s->stack_size, 3 + KO_BC_WITH_CLEANUP_ROOM);
    ko_bc_prelude_t p;
    ko_bc_prelude_decode(rc->fun_data, &p);
    EXPECT_EQ(p.sig.scope_flags & SCOPE_FLAG_GENERATOR, (size_t)SCOPE_FLAG_GENERATOR);
}

TEST_F(EmitTest, ConstantTableSharesIdenticalConstants) {
    EmitEnv env;
    // Two separate objects with equal contents, so sharing has to come from comparing values and
    // not pointers. The bytes object has the same contents but another type and needs an entry of
    // its own.
    ko_obj_t a = ko_obj_new_str("a long string constant", 22);
    ko_obj_t b = ko_obj_new_str("a long string constant", 22);
    ko_obj_t c = ko_obj_new_bytes((const uint8_t *)"a long string constant", 22);
    // 0.0 and -0.0 compare equal as numbers, yet sharing one entry would lose the sign, so they
    // must get different indexes.
    ko_obj_t f0 = ko_obj_new_float(0.0f), fm0 = ko_obj_new_float(-0.0f);
    // The tuples hold different string objects with equal text, so finding them identical requires
    // comparing their items in depth.
    ko_obj_t items1[] = {KO_OBJ_NEW_SMALL_INT(1), a}, items2[] = {KO_OBJ_NEW_SMALL_INT(1), b};
    ko_obj_t t1 = ko_obj_new_tuple(2, items1), t2 = ko_obj_new_tuple(2, items2);
    EXPECT_EQ(ko_emit_common_use_const_obj(&env.common, a), 0u);
    EXPECT_EQ(ko_emit_common_use_const_obj(&env.common, b), 0u);
    EXPECT_EQ(ko_emit_common_use_const_obj(&env.common, c), 1u);
    EXPECT_EQ(ko_emit_common_use_const_obj(&env.common, f0), 2u);
    EXPECT_EQ(ko_emit_common_use_const_obj(&env.common, fm0), 3u);
    EXPECT_EQ(ko_emit_common_use_const_obj(&env.common, f0), 2u);
    EXPECT_EQ(ko_emit_common_use_const_obj(&env.common, t1), 4u);
    EXPECT_EQ(ko_emit_common_use_const_obj(&env.common, t2), 4u);
    EXPECT_EQ(env.common.const_obj_len, 5u);
    // Names are numbered in a table separate from the constants, so the first one gets 0 although
    // five constants exist.
    EXPECT_EQ(ko_emit_common_use_qstr(&env.common, KO_QSTR___name__), 0u);
    EXPECT_EQ(ko_emit_common_use_qstr(&env.common, KO_QSTR___main__), 1u);
    EXPECT_EQ(ko_emit_common_use_qstr(&env.common, KO_QSTR___name__), 0u);
}

}  // namespace
