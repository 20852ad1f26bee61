// A two-level segregated-fit allocator: O(1) malloc and free over one or more memory pools.
//
// Free blocks are kept in lists by size class. The first level splits sizes by powers of
// two, the second level splits each power of two into TLSF_SL_COUNT equal ranges; sizes
// below TLSF_SMALL_BLOCK have one list per 8-byte step. A bitmap per level finds the
// smallest non-empty list that can hold a request with two bit scans. Blocks are split on
// allocation and merged with free neighbours on release, so no two free blocks are ever
// adjacent. Payloads are 8-byte aligned; each block costs an 8-byte header.
//
// Not thread-safe: callers serialise access.
#pragma once

#include <cstddef>
#include <cstdint>

#define TLSF_ALIGN (8)
#define TLSF_SL_LOG2 (4)
#define TLSF_SL_COUNT (1 << TLSF_SL_LOG2)
#define TLSF_FL_SHIFT (TLSF_SL_LOG2 + 3)
#define TLSF_SMALL_BLOCK (1 << TLSF_FL_SHIFT)
// Blocks are smaller than 2^TLSF_FL_MAX bytes; larger pools are used only up to that size.
#define TLSF_FL_MAX (26)
#define TLSF_FL_COUNT (TLSF_FL_MAX - TLSF_FL_SHIFT + 1)

struct tlsf_control_t;
typedef tlsf_control_t *tlsf_t;
typedef void *tlsf_pool_t;

// Bytes of the control structure that tlsf_create places at the start of its memory.
size_t tlsf_size(void);
// Bytes of a pool's own bookkeeping (the first header and the end marker).
size_t tlsf_pool_overhead(void);
// Bytes each allocation costs beyond its payload.
size_t tlsf_alloc_overhead(void);

// Sets up an allocator with no pool in `mem` (tlsf_size() bytes, 8-byte aligned).
tlsf_t tlsf_create(void *mem);
// Sets up an allocator in the first bytes of [mem, mem+bytes) and makes the rest its pool.
// Returns NULL if the memory is too small.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes);
// The pool that tlsf_create_with_pool made.
tlsf_pool_t tlsf_get_pool(tlsf_t tlsf);
// Adds [mem, mem+bytes) as a further pool. Returns NULL if it is too small.
tlsf_pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes);

// Returns an 8-byte aligned block of at least `bytes`, or NULL (also for 0 bytes).
void *tlsf_malloc(tlsf_t tlsf, size_t bytes);
// Releases a block; NULL and blocks that are already free are ignored.
void tlsf_free(tlsf_t tlsf, void *ptr);
// Resizes in place when the block or its free successor allows, else moves. NULL ptr
// allocates; 0 bytes frees and returns NULL. On failure returns NULL, the block intact.
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t bytes);
// Usable bytes of an allocated block (at least what was asked for).
size_t tlsf_block_size(const void *ptr);

// The largest request tlsf_malloc is sure to serve now (0 if none).
size_t tlsf_largest_request(tlsf_t tlsf);
// The largest request that a free block of block_size bytes is sure to serve.
size_t tlsf_fit_size(size_t block_size);

// Calls walker for every block of the pool in address order.
typedef void (*tlsf_walker_t)(void *ptr, size_t size, bool used, void *user);
void tlsf_walk_pool(tlsf_pool_t pool, tlsf_walker_t walker, void *user);

// Checks the allocator's invariants (lists, bitmaps, neighbours); NULL if they hold.
const char *tlsf_check(tlsf_t tlsf);
const char *tlsf_check_pool(tlsf_pool_t pool);
