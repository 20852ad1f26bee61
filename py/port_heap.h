// The outer heap: the board's free RAM managed by a two-level segregated-fit allocator,
// with the platform malloc as fallback. Interpreter heaps, Python stacks and anything that
// must outlive one run are taken from here.
#pragma once

#include <cstddef>

// Sets up the managed pool over the port's RAM region (see port_heap_region), logging what
// it does. Without a usable region every request goes to the platform malloc. Calling it
// again starts over and forgets every block handed out before.
void port_heap_init(void);
// A block of at least `size` bytes from the pool, else from the platform malloc; NULL if
// both fail. Every block is 8-byte aligned. dma_capable is accepted for ports whose RAM
// differs; all of this board's RAM is reachable by DMA.
void *port_malloc(size_t size, bool dma_capable);
// Returns a block to whichever allocator it came from; NULL is ignored.
void port_free(void *ptr);
// Resizes a block (possibly moving it to the other allocator); NULL ptr allocates. NULL on
// failure with the block intact.
void *port_realloc(void *ptr, size_t size, bool dma_capable);
// The largest request the pool is sure to serve now; 65536 when there is no pool.
size_t port_heap_get_largest_free_size(void);
// Bytes handed out from the managed region.
extern size_t tlsf_heap_used;

// ---- provided by each port ----
// The RAM region the outer heap manages, [*start, *end); equal pointers when there is none.
void port_heap_region(void **start, void **end);
// Writes printf-style text to the platform's log (debug output, not the Python console).
void port_platform_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
