// The Python stack: a bump allocator for function frames, strictly nested.
#pragma once

#include <cstddef>

#define KO_PYSTACK_ALIGN (8)

void ko_pystack_init(void *start, void *end);
// Raises RuntimeError "pystack exhausted" when the stack is full.
void *ko_pystack_alloc(size_t n_bytes);
// Releases ptr and everything allocated after it.
void ko_pystack_free(void *ptr);
size_t ko_pystack_usage(void);
size_t ko_pystack_limit(void);
// Resizes the most recent allocation in place (it must be the top one).
void *ko_pystack_realloc_top(void *ptr, size_t n_bytes);
