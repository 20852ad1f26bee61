// A GoogleTest fixture for tests that run Python: a fresh heap (HeapFixture, with its sizes
// and stress mode), the runtime started as a program starts it (ko_init: interned strings,
// sys, __main__) and a machine-stack limit for the checks of recursion and printing. Tear-down
// stops the runtime before the heap goes.
#pragma once

#include "heap_fixture.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

class RuntimeFixture : public HeapFixture {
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
