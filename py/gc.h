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

struct ko_print_t;

struct gc_info_t {
    size_t total;          // bytes of all pools
    size_t used;           // bytes in allocations
    size_t free;           // bytes in free blocks
    size_t max_free;       // longest run of free blocks (in blocks)
    size_t num_1block;     // allocations of one block
    size_t num_2block;     // allocations of two blocks
    size_t max_block;      // largest allocation (in blocks)
    size_t max_new_split;  // bytes the heap could still grow by (the outer heap's largest block)
};

// Makes [start, end) the first area (any size, even too small for one block), unlocks the
// heap and enables automatic collection.
void gc_init(void *start, void *end);
// Turns [start, end) into an extra area (its record at start) at the end of the list.
void gc_add(void *start, void *end);
// Runs every pending finaliser, returns the extra areas to the outer heap and forgets the
// first area; allocation is impossible afterwards until the next gc_init.
void gc_deinit(void);

// Allocates n_bytes rounded up to whole blocks, zeroed. Returns NULL for 0 bytes, while the
// heap is locked, or when neither a collection nor a new area makes room. May collect.
void *gc_alloc(size_t n_bytes, unsigned int alloc_flags);
// Frees an allocation given its first byte; ignores NULL, pointers that are not the start of
// a live allocation, and calls while the heap is locked (a running collection alone allows it).
void gc_free(void *ptr);
// Resizes in place when the following blocks allow, else (if allow_move) moves, keeping the
// finaliser and scan flags. Returns NULL on failure with the old allocation intact; a size
// of 0 frees and returns NULL. Only bytes added in place are zeroed beyond the old blocks.
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
// Bytes (whole blocks) of the allocation starting at ptr, 0 if ptr is not one.
size_t gc_nbytes(const void *ptr);

// A full collection: roots of the state, the Python stack, registers and C stack, root
// hooks. Does nothing while a collection is already running or before gc_init.
void gc_collect(void);
// The pieces of a collection, for root hooks and tests: start (locks the heap, scans the
// state and the Python stack), mark roots, end (finalise, sweep, unlock).
void gc_collect_start(void);
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end(void);

// gc_lock makes every allocation fail (and frees be ignored) until the matching gc_unlock.
void gc_lock(void);
void gc_unlock(void);
// True while locked or collecting.
bool gc_is_locked(void);
// True between gc_init and gc_deinit (code that may run outside an interpreter run asks).
bool gc_alloc_possible(void);
// True if ptr lies inside any area's pool.
bool gc_ptr_on_heap(const void *ptr);

void gc_info(gc_info_t *info);
// Prints the figures of gc_info.
void gc_dump_info(const ko_print_t *print);
// The largest block the outer heap could hand out now.
size_t gc_get_max_new_split(void);

// Root hooks: each marks heap objects referenced only from static memory.
void port_gc_collect(void);
void background_callback_gc_collect(void);
void displayio_gc_collect(void);
void common_hal_bleio_gc_collect(void);

// Saves the callee-saved registers and scans them and the C stack up to stack_top.
void gc_helper_collect_regs_and_stack(void);

// Debug aids. Stress mode collects before every allocation (exposes roots the scan misses).
void gc_set_stress(bool on);
bool gc_stress_enabled(void);
// Makes the nth allocation request from now fail as if the heap were full (1: the next
// one); 0 turns it off. Growing reallocations count as requests.
void gc_fail_after(size_t n);
// Asks the heap to keep growing after collections, while the outer heap can supply it,
// until its areas hold at least `bytes` (0, the default and the board's choice: grow only
// when the live data crowds the heap). For hosts with memory to spare: a program that makes
// many short-lived objects then collects rarely instead of after every few allocations.
void gc_set_growth_target(size_t bytes);
// Collections started since the program began.
size_t gc_collection_count(void);
// Sweeps since the program began (each collection and each heap teardown). Blocks freed by a
// sweep may hold other data after it, so a cache keyed by a heap address that no frame holds
// is valid only while this count stays the same.
size_t gc_sweep_count(void);
// Checks the heap's invariants; returns NULL if they hold, else what is wrong.
const char *gc_check(void);
