// The Python stack: a bump allocator for function frames.
//
// Invariants: pystack_start <= pystack_cur <= pystack_end; every allocation is a multiple of
// KO_PYSTACK_ALIGN bytes, so pystack_cur stays aligned when pystack_start is; allocations
// are released strictly in reverse order (freeing one releases everything above it). The
// used part [pystack_start, pystack_cur) is scanned by the collector as roots.
#include "py/pystack.h"

#include "py/exception.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/state.h"

void ko_pystack_init(void *start, void *end) {
    KO_STATE_THREAD(pystack_start) = (uint8_t *)start;
    KO_STATE_THREAD(pystack_end) = (uint8_t *)end;
    KO_STATE_THREAD(pystack_cur) = (uint8_t *)start;
}

[[noreturn]] static void pystack_exhausted(void) {
    ko_raise_type_arg(&ko_type_RuntimeError, KO_OBJ_NEW_QSTR(KO_QSTR_pystack_space_exhausted));
}

void *ko_pystack_alloc(size_t n_bytes) {
    uint8_t *cur = KO_STATE_THREAD(pystack_cur);
    size_t room = (size_t)(KO_STATE_THREAD(pystack_end) - cur);
    if (KO_UNLIKELY(n_bytes > room || KO_ALIGN_UP(n_bytes, KO_PYSTACK_ALIGN) > room)) {
        pystack_exhausted();
    }
    KO_STATE_THREAD(pystack_cur) = cur + KO_ALIGN_UP(n_bytes, KO_PYSTACK_ALIGN);
    return cur;
}

void ko_pystack_free(void *ptr) {
    uint8_t *p = (uint8_t *)ptr;
    if (p >= KO_STATE_THREAD(pystack_start) && p <= KO_STATE_THREAD(pystack_cur)) {
        KO_STATE_THREAD(pystack_cur) = p;
    }
}

size_t ko_pystack_usage(void) {
    return (size_t)(KO_STATE_THREAD(pystack_cur) - KO_STATE_THREAD(pystack_start));
}

size_t ko_pystack_limit(void) {
    return (size_t)(KO_STATE_THREAD(pystack_end) - KO_STATE_THREAD(pystack_start));
}

void *ko_pystack_realloc_top(void *ptr, size_t n_bytes) {
    uint8_t *p = (uint8_t *)ptr;
    if (p < KO_STATE_THREAD(pystack_start) || p > KO_STATE_THREAD(pystack_cur)) {
        return ptr;
    }
    size_t room = (size_t)(KO_STATE_THREAD(pystack_end) - p);
    if (KO_UNLIKELY(n_bytes > room || KO_ALIGN_UP(n_bytes, KO_PYSTACK_ALIGN) > room)) {
        pystack_exhausted();
    }
    KO_STATE_THREAD(pystack_cur) = p + KO_ALIGN_UP(n_bytes, KO_PYSTACK_ALIGN);
    return ptr;
}
