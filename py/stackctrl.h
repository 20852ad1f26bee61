// Machine-stack limits: the interpreter checks the C stack depth in recursive paths and
// raises RuntimeError "maximum recursion depth exceeded" before it runs out.
//
// stack_top (thread state) is the top of the interpreter thread's stack and stack_limit the
// number of bytes Python execution may use below it. The check is two loads, a subtraction
// and a comparison; the raising path is out of line.
#pragma once

#include <cstddef>

#include "py/misc.h"
#include "py/state.h"

void ko_stack_ctrl_init(void);   // the current frame becomes the stack top
void ko_stack_set_top(void *top);
void ko_stack_set_limit(size_t limit);
// Bytes of machine stack in use below stack_top.
size_t ko_stack_usage(void);
// Raises the recursion error unless the limits were never set (stack_top NULL).
void ko_stack_check_failed(void);

static KO_ALWAYSINLINE void ko_stack_check(void) {
    char *sp = (char *)__builtin_frame_address(0);
    if (KO_UNLIKELY((size_t)(KO_STATE_THREAD(stack_top) - sp) >= KO_STATE_THREAD(stack_limit))) {
        ko_stack_check_failed();
    }
}
static KO_ALWAYSINLINE void ko_cstack_check(void) {
    ko_stack_check();
}
#define KO_STACK_CHECK() ko_stack_check()
