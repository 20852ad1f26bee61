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
//
// Invariants:
// - nlr_top is the innermost handler; following prev reaches the outermost one. Handlers
//   live in C stack frames, and an inner handler lives in a deeper frame, so on this
//   downward-growing stack it has a lower address than its prev.
// - The jump-callback list is ordered the same way: a node registered by a deeper frame has
//   a lower address. A jump to handler H runs (and pops) exactly the nodes below H.
// - A handler must be popped, in reverse order of pushing, on every normal exit from the
//   protected code; a jump pops it implicitly.
// - Variables of the pushing function that are changed after nlr_push and read after a jump
//   arrives must be volatile (as with setjmp): the jump restores only the callee-saved
//   registers saved at the push.
#pragma once

#include <cstddef>

#include "py/obj.h"
#include "py/state.h"

#define KO_NLR_REGS (10)

struct nlr_buf_t {
    nlr_buf_t *prev;
    void *ret_val;
    // Saved machine context. On i386: resume address, ebx, esi, edi, ebp, stack pointer
    // after the return; the remaining words are spare (other processors use them).
    void *regs[KO_NLR_REGS];
    void *pystack;  // Python-stack top at the push
};
static_assert(offsetof(nlr_buf_t, regs) == 2 * sizeof(void *), "the machine part knows these offsets");
static_assert(offsetof(nlr_buf_t, pystack) == (2 + KO_NLR_REGS) * sizeof(void *), "the machine part knows these offsets");

// A clean-up that runs if a jump passes the frame that registered it. The node usually sits
// at the start of a larger record on the C stack that carries the callback's data; `fun`
// receives the node. A callback must not raise.
struct nlr_jump_callback_node_t;
typedef void (*nlr_jump_callback_fun_t)(void *ctx);
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Saves the context and installs `buf` as the innermost handler. Returns 0 when installed;
// returns a second time with 1 when a jump arrives (buf->ret_val holds the raised object
// and the handler has been removed). Never allocates.
extern "C" unsigned int nlr_push(nlr_buf_t *buf) __attribute__((returns_twice));
// The portable half of nlr_push, entered after the machine part saved the registers.
extern "C" unsigned int nlr_push_tail(nlr_buf_t *buf);

// Removes the innermost handler (on the normal path, after the protected code).
static inline void nlr_pop(void) {
    KO_STATE_THREAD(nlr_top) = KO_STATE_THREAD(nlr_top)->prev;
}

// Jumps to the innermost handler with `val`: runs the jump callbacks of the frames being
// left (innermost first), restores the Python-stack top saved at the push, removes the
// handler and resumes its nlr_push with 1. Without a handler: nlr_jump_fail.
[[noreturn]] void nlr_jump(void *val);
// Called when no handler exists: restarts into safe mode (the port decides what that means).
[[noreturn]] void nlr_jump_fail(void *val);

// Registers a clean-up for the calling frame; pop it on the normal path.
void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
// Pops the innermost clean-up, calling it if `run_callback` is true.
void nlr_pop_jump_callback(bool run_callback);
// Runs and pops the callbacks belonging to frames inside `top` (used by nlr_jump).
void nlr_call_jump_callbacks(nlr_buf_t *top);

#define nlr_raise(val) (nlr_jump(KO_OBJ_TO_PTR(val)))
