// Non-local exits.
//
// Code that catches pushes a handler record (on its own C stack frame) that saves the
// machine context; raising jumps straight back to the innermost handler across any number
// of C frames. No C++ object with a non-trivial destructor may live in a frame that a jump
// can cross: destructors do not run.
//
//     nlr_buf_t nlr;
//     if (nlr_push(&nlr) == 0) {
//         ... protected code ...
//         nlr_pop();
//     } else {
//         ... nlr.ret_val holds the raised object; the handler is already removed ...
//     }
#pragma once

#include <cstddef>

#include "py/obj.h"

#define KO_NLR_REGS (10)

struct nlr_buf_t {
    nlr_buf_t *prev;
    void *ret_val;
    void *regs[KO_NLR_REGS];  // resume address, callee-saved registers, stack pointer
    void *pystack;            // Python-stack top at the push
};

// A clean-up that runs if a jump passes the frame that registered it.
struct nlr_jump_callback_node_t;
typedef void (*nlr_jump_callback_fun_t)(void *ctx);
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Returns 0 when installed; returns again with 1 when a jump arrives.
extern "C" unsigned int nlr_push(nlr_buf_t *buf) __attribute__((returns_twice));
unsigned int nlr_push_tail(nlr_buf_t *buf);
void nlr_pop(void);
[[noreturn]] void nlr_jump(void *val);
// Called when no handler exists: restarts into safe mode (the port decides what that means).
[[noreturn]] void nlr_jump_fail(void *val);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
// Runs and pops the callbacks belonging to frames inside `top` (used by nlr_jump).
void nlr_call_jump_callbacks(nlr_buf_t *top);

#define nlr_raise(val) (nlr_jump(KO_OBJ_TO_PTR(val)))
