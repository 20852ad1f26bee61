// The Python stack: a bump allocator for function frames, strictly nested.
#pragma once

#include <cstddef>

#define KO_PYSTACK_ALIGN (8)

// Makes [start, end) the Python stack, empty (start should be 8-byte aligned).
void ko_pystack_init(void *start, void *end);
// Returns n_bytes (rounded up to 8) from the top. Raises RuntimeError whose argument is the
// interned string "pystack exhausted" when they do not fit. The memory is not cleared.
void *ko_pystack_alloc(size_t n_bytes);
// Releases ptr and everything allocated after it (ignored if ptr is not in the used part).
void ko_pystack_free(void *ptr);
// Bytes in use, and the stack's whole size.
size_t ko_pystack_usage(void);
size_t ko_pystack_limit(void);
// Resizes the most recent allocation in place (it must be the top one); raises as
// ko_pystack_alloc when the new size does not fit.
void *ko_pystack_realloc_top(void *ptr, size_t n_bytes);
