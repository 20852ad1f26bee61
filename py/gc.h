// The garbage-collected heap.
//
// A conservative, non-moving mark-and-sweep heap of 16-byte blocks in one or more areas.
// Each area has an allocation table (2 bits a block: FREE, HEAD, TAIL, MARK), a finaliser
// table and a collect table (1 bit a block), then its pool of blocks. A word keeps an
// allocation alive only if it points at the allocation's first byte. The heap grows by
// areas taken from the outer heap (port_malloc) that at least double it, and returns areas
// that become empty.
#pragma once

#include <cstddef>
#include <cstdint>

#define GC_ALLOC_FLAG_HAS_FINALISER (0x1)
#define GC_ALLOC_FLAG_DO_NOT_SCAN (0x2)

struct gc_info_t {
    size_t total;
    size_t used;
    size_t free;
    size_t max_free;
    size_t num_1block;
    size_t num_2block;
    size_t max_block;
    size_t max_new_split;
};

// Makes [start, end) the first area.
void gc_init(void *start, void *end);
// Turns [start, end) into an extra area at the end of the list.
void gc_add(void *start, void *end);
// Runs every finaliser and releases the extra areas.
void gc_deinit(void);

// NULL when out of memory, when locked, or for 0 bytes. Memory is zeroed.
void *gc_alloc(size_t n_bytes, unsigned int alloc_flags);
void gc_free(void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
size_t gc_nbytes(const void *ptr);

// A full collection: roots of the state, the Python stack, registers and C stack, root hooks.
void gc_collect(void);
void gc_collect_start(void);
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end(void);

void gc_lock(void);
void gc_unlock(void);
bool gc_is_locked(void);
bool gc_alloc_possible(void);
bool gc_ptr_on_heap(const void *ptr);

void gc_info(gc_info_t *info);
void gc_dump_info(const struct ko_print_t *print);
size_t gc_get_max_new_split(void);

// Root hooks: each marks heap objects referenced only from static memory.
void port_gc_collect(void);
void background_callback_gc_collect(void);
void displayio_gc_collect(void);
void common_hal_bleio_gc_collect(void);

// Saves the callee-saved registers and scans them and the C stack up to stack_top.
void gc_helper_collect_regs_and_stack(void);
