// Small utilities shared by the whole interpreter: sizes, alignment, the allocation
// macros of the m_ layer and the compressed-message text type.
#pragma once

#include <cstddef>
#include <cstdint>

#define KO_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define KO_ALIGN_UP(n, a) (((n) + ((a) - 1)) & ~((size_t)(a) - 1))
#define KO_STRINGIFY_(x) #x
#define KO_STRINGIFY(x) KO_STRINGIFY_(x)

#if defined(__GNUC__)
#define KO_NORETURN __attribute__((noreturn))
#define KO_LIKELY(x) __builtin_expect(!!(x), 1)
#define KO_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define KO_ALWAYSINLINE __attribute__((always_inline)) inline
#define KO_NOINLINE __attribute__((noinline))
#else
#define KO_NORETURN
#define KO_LIKELY(x) (x)
#define KO_UNLIKELY(x) (x)
#define KO_ALWAYSINLINE inline
#define KO_NOINLINE
#endif

typedef uint32_t unichar;  // a Unicode code point

// ---------------------------------------------------------------------------
// The m_ allocation layer over the collected heap (py/malloc.cpp). Memory is always zeroed.

#define M_MALLOC_RAISE (0x2)
#define M_MALLOC_COLLECT (0x4)
#define M_MALLOC_WITH_FINALISER (0x8)

void *m_malloc_helper(size_t num_bytes, uint8_t flags);
void *m_malloc(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
void *m_malloc_maybe(size_t num_bytes);
void *m_malloc_without_collect(size_t num_bytes);
void *m_malloc_maybe_without_collect(size_t num_bytes);
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
// Raises MemoryError: "memory allocation failed, heap is locked" or "... allocating %u bytes".
[[noreturn]] void m_malloc_fail(size_t num_bytes);

// The bytes of num items of item_size, saturated to SIZE_MAX (which no allocation can
// satisfy, so the request fails cleanly) when the product does not fit a size_t.
static inline size_t m_array_bytes(size_t item_size, size_t num) {
    size_t bytes;
    return __builtin_mul_overflow(item_size, num, &bytes) ? SIZE_MAX : bytes;
}

#define m_new(type, num) ((type *)(m_malloc(m_array_bytes(sizeof(type), (num)))))
#define m_new_maybe(type, num) ((type *)(m_malloc_maybe(m_array_bytes(sizeof(type), (num)))))
#define m_new0(type, num) ((type *)(m_malloc0(m_array_bytes(sizeof(type), (num)))))
#define m_new_obj(type) (m_new(type, 1))
#define m_renew(type, ptr, old_num, new_num) ((type *)(m_realloc((ptr), m_array_bytes(sizeof(type), (new_num)))))
#define m_renew_maybe(type, ptr, old_num, new_num, allow_move) \
    ((type *)(m_realloc_maybe((ptr), m_array_bytes(sizeof(type), (new_num)), (allow_move))))
#define m_del(type, ptr, num) m_free(ptr)
#define m_del_obj(type, ptr) (m_del(type, ptr, 1))

// ---------------------------------------------------------------------------
// Message texts. Every human-readable message passed to a raise helper or a console
// message function is written as KO_ERROR_TEXT("...") and stored compressed; print it
// with the %S directive (py/print.h) or expand it with decompress() (py/errtext.h).

struct ko_rom_error_text_s;
typedef const ko_rom_error_text_s *ko_rom_error_text_t;

#include "py/errtext.h"
