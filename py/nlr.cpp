// Non-local exits: the portable part (handler chain, jump callbacks, the jump itself).
//
// The machine part (py/nlr_x86.cpp) saves the registers in nlr_push and restores them in
// nlr_jump_resume; everything that touches the interpreter state is here.
#include "py/nlr.h"

#include "py/hal.h"
#include "py/port_heap.h"
#include "py/state.h"

#if KO_SANITIZE
#include <sanitizer/asan_interface.h>
#endif

// Restores the context saved in `buf` and resumes its nlr_push with 1 (machine part).
extern "C" [[noreturn]] void nlr_jump_resume(nlr_buf_t *buf);

extern "C" unsigned int nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = KO_STATE_THREAD(nlr_top);
    buf->pystack = KO_STATE_THREAD(pystack_cur);
    KO_STATE_THREAD(nlr_top) = buf;
    return 0;
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = KO_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    KO_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = KO_STATE_THREAD(nlr_jump_callback_top);
    KO_STATE_THREAD(nlr_jump_callback_top) = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}

// A node below the handler on the downward-growing stack was registered by a frame that
// the jump is about to leave. (With the sanitizer's fake stacks for use-after-return
// detection, locals no longer follow the stack order; that option must stay off.)
void nlr_call_jump_callbacks(nlr_buf_t *top) {
    nlr_jump_callback_node_t *node = KO_STATE_THREAD(nlr_jump_callback_top);
    while (node != nullptr && (uintptr_t)node < (uintptr_t)top) {
        KO_STATE_THREAD(nlr_jump_callback_top) = node->prev;
        node->fun(node);
        node = KO_STATE_THREAD(nlr_jump_callback_top);
    }
}

void nlr_jump(void *val) {
    nlr_buf_t *top = KO_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    // Every Python frame allocated since the push is released at once.
    KO_STATE_THREAD(pystack_cur) = (uint8_t *)top->pystack;
    KO_STATE_THREAD(nlr_top) = top->prev;
#if KO_SANITIZE
    // The frames being skipped leave their redzones poisoned; clear them for reuse.
    __asan_handle_no_return();
#endif
    nlr_jump_resume(top);
}

void nlr_jump_fail(void *val) {
    (void)val;
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

// A broken invariant is a fault of the firmware, like a hard fault.
void ko_assert_fail(const char *condition, const char *file, int line) {
    port_platform_log("assertion failed: %s (%s:%d)\n", condition, file, line);
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}
