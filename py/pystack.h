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

// In-line forms for the interpreter's calls: the allocation when it fits (else the full
// ko_pystack_alloc, which raises), and the release of an allocation the caller knows is in
// the used part.
#include "py/misc.h"
#include "py/state.h"

static KO_ALWAYSINLINE void *ko_pystack_alloc_inline(size_t n_bytes) {
    uint8_t *cur = KO_STATE_THREAD(pystack_cur);
    size_t rounded = KO_ALIGN_UP(n_bytes, KO_PYSTACK_ALIGN);
    if (KO_LIKELY(rounded >= n_bytes && rounded <= (size_t)(KO_STATE_THREAD(pystack_end) - cur))) {
        KO_STATE_THREAD(pystack_cur) = cur + rounded;
        return cur;
    }
    return ko_pystack_alloc(n_bytes);
}

static KO_ALWAYSINLINE void ko_pystack_free_inline(void *ptr) {
    KO_STATE_THREAD(pystack_cur) = (uint8_t *)ptr;
}
