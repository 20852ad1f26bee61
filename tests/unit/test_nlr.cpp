// Non-local exits: handlers across C frames, nesting, jump callbacks, the Python-stack top.
#include <gtest/gtest.h>

#include "py/nlr.h"
#include "py/state.h"

namespace {

// Records the order in which callbacks ran.
int g_log[16];
int g_log_len;

struct tagged_node_t {
    nlr_jump_callback_node_t node;  // first member: the callback receives the node
    int tag;
};

void log_tag(void *ctx) {
    g_log[g_log_len++] = ((tagged_node_t *)ctx)->tag;
}

uint8_t g_pystack[64];

#pragma GCC diagnostic ignored "-Winfinite-recursion"  // the recursions end in a jump

// Descends `depth` C frames, each registering a callback tagged with its depth and taking a
// slice of the Python stack, then jumps with `val`.
KO_NOINLINE void descend_and_jump(int depth, void *val) {
    tagged_node_t n;
    n.tag = depth;
    nlr_push_jump_callback(&n.node, log_tag);
    KO_STATE_THREAD(pystack_cur) += 4;
    if (depth == 0) {
        nlr_jump(val);
    }
    descend_and_jump(depth - 1, val);
    nlr_pop_jump_callback(false);  // not reached
}

KO_NOINLINE int add_in_frames(int depth, int acc) {
    if (depth == 0) {
        nlr_jump((void *)(intptr_t)acc);
    }
    return add_in_frames(depth - 1, acc + depth) + 1;
}

class Nlr : public ::testing::Test {
protected:
    void SetUp() override {
        KO_STATE_THREAD(nlr_top) = nullptr;
        KO_STATE_THREAD(nlr_jump_callback_top) = nullptr;
        KO_STATE_THREAD(pystack_cur) = g_pystack;
        g_log_len = 0;
    }
    void TearDown() override {
        EXPECT_EQ(KO_STATE_THREAD(nlr_top), nullptr);
        EXPECT_EQ(KO_STATE_THREAD(nlr_jump_callback_top), nullptr);
    }
};

TEST_F(Nlr, PushPopWithoutJump) {
    nlr_buf_t nlr;
    ASSERT_EQ(nlr_push(&nlr), 0u);
    EXPECT_EQ(KO_STATE_THREAD(nlr_top), &nlr);
    EXPECT_EQ(nlr.prev, nullptr);
    EXPECT_EQ(nlr.pystack, g_pystack);
    nlr_pop();
}

TEST_F(Nlr, JumpAcrossManyFramesDeliversValue) {
    // Values computed before the push and kept unchanged must survive the jump in whatever
    // registers the optimiser chose.
    int before = (int)(intptr_t)KO_STATE_THREAD(pystack_cur) & 0xff;
    int k = before * 3 + 7;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        add_in_frames(50, 0);
        nlr_pop();
        FAIL() << "jump did not happen";
    } else {
        EXPECT_EQ((intptr_t)nlr.ret_val, 50 * 51 / 2);
        EXPECT_EQ(k, before * 3 + 7);
        EXPECT_EQ(KO_STATE_THREAD(nlr_top), nullptr);
    }
}

TEST_F(Nlr, NestedHandlersInnerCatchesThenRethrowsToOuter) {
    nlr_buf_t outer;
    volatile int stage = 0;
    if (nlr_push(&outer) == 0) {
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            stage = 1;
            add_in_frames(3, 100);
            nlr_pop();
        } else {
            EXPECT_EQ(stage, 1);
            EXPECT_EQ((intptr_t)inner.ret_val, 106);
            EXPECT_EQ(KO_STATE_THREAD(nlr_top), &outer);
            stage = 2;
            nlr_jump((void *)0x55);
        }
        nlr_pop();
        FAIL() << "rethrow did not reach the outer handler";
    } else {
        EXPECT_EQ(stage, 2);
        EXPECT_EQ(outer.ret_val, (void *)0x55);
    }
}

// The handler lives in a deeper frame than the caller's callback node.
KO_NOINLINE void catch_descend_and_jump(int depth) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        descend_and_jump(depth, (void *)0x10);
        nlr_pop();
    }
}

TEST_F(Nlr, CallbacksRunInnermostFirstOnlyInsideTheHandler) {
    // A callback registered outside the handler must survive the jump untouched.
    tagged_node_t outside;
    outside.tag = 99;
    nlr_push_jump_callback(&outside.node, log_tag);
    catch_descend_and_jump(3);
    ASSERT_EQ(g_log_len, 4);
    EXPECT_EQ(g_log[0], 0);
    EXPECT_EQ(g_log[1], 1);
    EXPECT_EQ(g_log[2], 2);
    EXPECT_EQ(g_log[3], 3);
    EXPECT_EQ(KO_STATE_THREAD(nlr_jump_callback_top), &outside.node);
    nlr_pop_jump_callback(true);
    ASSERT_EQ(g_log_len, 5);
    EXPECT_EQ(g_log[4], 99);
}

TEST_F(Nlr, PopJumpCallbackRunsOnlyWhenAsked) {
    tagged_node_t a, b;
    a.tag = 1;
    b.tag = 2;
    nlr_push_jump_callback(&a.node, log_tag);
    nlr_push_jump_callback(&b.node, log_tag);
    nlr_pop_jump_callback(false);
    EXPECT_EQ(g_log_len, 0);
    nlr_pop_jump_callback(true);
    ASSERT_EQ(g_log_len, 1);
    EXPECT_EQ(g_log[0], 1);
}

TEST_F(Nlr, JumpRestoresPythonStackTop) {
    KO_STATE_THREAD(pystack_cur) = g_pystack + 8;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        descend_and_jump(5, nullptr);
        nlr_pop();
    }
    EXPECT_EQ(KO_STATE_THREAD(pystack_cur), g_pystack + 8);
}

// One catch round; returns the address of a local to show the frame did not move.
KO_NOINLINE uintptr_t catch_round(int i, bool *ok) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        add_in_frames(i % 7, i);
        nlr_pop();
        *ok = false;
    } else {
        int depth = i % 7;
        *ok = (intptr_t)nlr.ret_val == i + depth * (depth + 1) / 2;
    }
    return (uintptr_t)&nlr;
}

TEST_F(Nlr, RepeatedJumpsDoNotLeakStack) {
    uintptr_t first = 0;
    for (int i = 0; i < 10000; ++i) {
        bool ok;
        uintptr_t frame = catch_round(i, &ok);
        ASSERT_TRUE(ok) << i;
        if (first == 0) {
            first = frame;
        }
        ASSERT_EQ(first, frame);
    }
}

TEST_F(Nlr, JumpWithoutHandlerGoesToSafeMode) {
    EXPECT_DEATH(nlr_jump(nullptr), "safe mode \\(reason 7");
}

}  // namespace
