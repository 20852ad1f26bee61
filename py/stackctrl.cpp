// Machine-stack limits (see py/stackctrl.h).
#include "py/stackctrl.h"

#include "py/exception.h"

void ko_stack_ctrl_init(void) {
    KO_STATE_THREAD(stack_top) = (char *)__builtin_frame_address(0);
}

void ko_stack_set_top(void *top) {
    KO_STATE_THREAD(stack_top) = (char *)top;
}

void ko_stack_set_limit(size_t limit) {
    KO_STATE_THREAD(stack_limit) = limit;
}

size_t ko_stack_usage(void) {
    char *sp = (char *)__builtin_frame_address(0);
    return (size_t)(KO_STATE_THREAD(stack_top) - sp);
}

void ko_stack_check_failed(void) {
    if (KO_STATE_THREAD(stack_top) == nullptr) {
        // Limits not set up (a bare test harness): nothing to check against. Not reached in
        // a real run, where the limits are set before any Python code runs.
        return;
    }
    ko_raise_recursion_depth();
}
