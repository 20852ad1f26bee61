// The m_ allocation layer: the interpreter's allocation calls over the collected heap.
//
// Every allocation is zeroed. Flags of m_malloc_helper: M_MALLOC_RAISE raises MemoryError on
// failure (never for 0 bytes), M_MALLOC_COLLECT makes the block scanned for pointers,
// M_MALLOC_WITH_FINALISER gives it a finaliser. The collected heap's own flags are the
// opposite way round for scanning (GC_ALLOC_FLAG_DO_NOT_SCAN).
#include "py/exception.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/misc.h"
#include "py/obj.h"

void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        ko_raise_msg_varg(&ko_type_MemoryError, KO_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    ko_raise_msg_varg(&ko_type_MemoryError, KO_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      (unsigned)num_bytes);
}

void *m_malloc_helper(size_t num_bytes, uint8_t flags) {
    unsigned gc_flags = 0;
    if (flags & M_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!(flags & M_MALLOC_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_SCAN;
    }
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (KO_UNLIKELY(ptr == nullptr) && num_bytes != 0 && (flags & M_MALLOC_RAISE)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE | M_MALLOC_COLLECT);
}

void *m_malloc0(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE | M_MALLOC_COLLECT);
}

void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_COLLECT);
}

void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE);
}

void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, 0);
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (KO_UNLIKELY(new_ptr == nullptr) && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

void *ko_obj_malloc_helper(size_t num_bytes, const ko_obj_type_t *type) {
    ko_obj_base_t *base = (ko_obj_base_t *)m_malloc_helper(num_bytes, M_MALLOC_RAISE | M_MALLOC_COLLECT);
    base->type = type;
    return base;
}

void *ko_obj_malloc_with_finaliser_helper(size_t num_bytes, const ko_obj_type_t *type) {
    ko_obj_base_t *base = (ko_obj_base_t *)m_malloc_helper(
        num_bytes, M_MALLOC_RAISE | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER);
    base->type = type;
    return base;
}
