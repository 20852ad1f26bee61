// A GoogleTest fixture with a fresh interpreter instance per test: the heap of HeapFixture,
// ko_init, and a machine-stack limit, taken down after.
#pragma once

#include "heap_fixture.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

class InterpreterFixture : public HeapFixture {
protected:
    void SetUp() override {
        HeapFixture::SetUp();
        ko_init();
        ko_stack_set_limit(256 * 1024);
    }
    void TearDown() override {
        ko_deinit();
        HeapFixture::TearDown();
    }
};
