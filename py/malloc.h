// The m_ allocation layer: how the interpreter allocates on the collected heap (py/gc.h).
//
// Every block comes back zeroed. A block is scanned for pointers by the collector unless it
// was allocated "without collect" (byte buffers, code, tables of numbers). The plain forms
// raise MemoryError on failure; the _maybe forms return NULL instead. A request of 0 bytes
// returns NULL and never raises.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"

// Flags of m_malloc_helper.
#define M_MALLOC_RAISE (0x2)           // raise MemoryError when the heap has no room
#define M_MALLOC_COLLECT (0x4)         // the block holds pointers the collector must follow
#define M_MALLOC_WITH_FINALISER (0x8)  // the block's type has a __del__ the collector runs

// Allocates num_bytes (rounded up to whole blocks, zeroed) with the given M_MALLOC_ flags.
// Returns NULL for 0 bytes or, without M_MALLOC_RAISE, when there is no room. May collect.
void *m_malloc_helper(size_t num_bytes, uint8_t flags);
// A scanned block; raises MemoryError when there is no room. m_malloc0 is the same (every
// block is zeroed) and is kept for callers that want to say so.
void *m_malloc(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
// A scanned block, or NULL when there is no room.
void *m_malloc_maybe(size_t num_bytes);
// A block the collector does not scan (it must hold no heap pointers); raises, or returns
// NULL for the _maybe form, when there is no room.
void *m_malloc_without_collect(size_t num_bytes);
void *m_malloc_maybe_without_collect(size_t num_bytes);
// Resizes ptr (NULL allocates) to new_num_bytes, in place or by moving it, keeping its scan
// and finaliser flags. Raises MemoryError on failure, leaving the old block intact; a size
// of 0 frees it and returns NULL. Bytes added beyond the old size are not always zeroed.
void *m_realloc(void *ptr, size_t new_num_bytes);
// As m_realloc, but returns NULL on failure; moves the block only when allow_move.
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
// Frees a block early (the collector would reclaim it anyway); ignores NULL.
void m_free(void *ptr);
// Raises MemoryError: "memory allocation failed, heap is locked" or "... allocating %u bytes".
[[noreturn]] void m_malloc_fail(size_t num_bytes);

// The bytes of num items of item_size, saturated to SIZE_MAX (which no allocation can
// satisfy, so the request fails cleanly) when the product does not fit a size_t.
static inline size_t m_array_bytes(size_t item_size, size_t num) {
    size_t bytes;
    return __builtin_mul_overflow(item_size, num, &bytes) ? SIZE_MAX : bytes;
}

// Typed forms: num items of type, scanned. m_renew resizes ptr to new_num items.
#define m_new(type, num) ((type *)(m_malloc(m_array_bytes(sizeof(type), (num)))))
#define m_new_maybe(type, num) ((type *)(m_malloc_maybe(m_array_bytes(sizeof(type), (num)))))
#define m_new0(type, num) ((type *)(m_malloc0(m_array_bytes(sizeof(type), (num)))))
#define m_new_obj(type) (m_new(type, 1))
#define m_renew(type, ptr, new_num) ((type *)(m_realloc((ptr), m_array_bytes(sizeof(type), (new_num)))))
#define m_renew_maybe(type, ptr, new_num, allow_move) \
    ((type *)(m_realloc_maybe((ptr), m_array_bytes(sizeof(type), (new_num)), (allow_move))))
