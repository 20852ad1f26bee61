// A GoogleTest fixture that gives each test a fresh interpreter heap and Python stack
// (the defaults of a board run unless a test asks for other sizes), and takes it down after.
// With FERNWICK_GC_STRESS=1 in the environment (see host_heap_start) every test collects
// before each allocation.
#pragma once

#include <gtest/gtest.h>

#include "ports/host/host_heap.h"
#include "py/gc.h"
#include "py/state.h"

class HeapFixture : public ::testing::Test {
protected:
    // Sizes for this fixture; 0 takes the board defaults (2048 and 8192 bytes).
    virtual size_t pystack_bytes() const { return 0; }
    virtual size_t heap_bytes() const { return 0; }

    void SetUp() override {
        // A stack top left by an earlier test may lie below this test's frames; the
        // collector must scan the whole stack, so start from the thread's own top.
        KO_STATE_THREAD(stack_top) = nullptr;
        ASSERT_TRUE(host_heap_start(pystack_bytes(), heap_bytes()));
    }

    void TearDown() override {
        gc_set_stress(false);
        gc_fail_after(0);
        while (gc_is_locked()) {
            gc_unlock();
        }
        const char *heap_problem = gc_check();
        EXPECT_EQ(heap_problem, nullptr) << heap_problem;
        host_heap_stop();
        EXPECT_FALSE(gc_alloc_possible());
    }
};
