// GoogleTest fixtures over HeapFixture (a fresh heap, its sizes and stress mode) with a
// machine-stack limit for the checks of recursion and printing:
// - ExceptionsFixture: only the pre-built exceptions, for tests of native code that raises,
//   with the run-time interned strings of earlier tests forgotten (they lived on an earlier
//   heap);
// - RuntimeFixture: the whole runtime, started as a program starts it (ko_init: interned
//   strings, sys, __main__), stopped before the heap goes.
#pragma once

#include "heap_fixture.h"
#include "py/exception.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

class ExceptionsFixture : public HeapFixture {
protected:
    void SetUp() override {
        HeapFixture::SetUp();
        qstr_reset();
        KO_STATE_THREAD(nlr_top) = nullptr;
        ko_stack_set_limit(256 * 1024);
        ko_init_exceptions();
    }
    void TearDown() override {
        qstr_reset();
        HeapFixture::TearDown();
    }
};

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
