// Machine-stack limits: the interpreter checks the C stack depth in recursive paths and
// raises RuntimeError "maximum recursion depth exceeded" before it runs out.
#pragma once

#include <cstddef>

void ko_stack_ctrl_init(void);   // the current frame becomes the stack top
void ko_stack_set_top(void *top);
void ko_stack_set_limit(size_t limit);
size_t ko_stack_usage(void);
void ko_stack_check(void);
#define KO_STACK_CHECK() ko_stack_check()
