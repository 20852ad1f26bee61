// The outer heap: the board's free RAM managed by a two-level segregated-fit allocator,
// with the platform malloc as fallback. Interpreter heaps, Python stacks and anything that
// must outlive one run are taken from here.
#pragma once

#include <cstddef>

void port_heap_init(void);
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
void *port_realloc(void *ptr, size_t size, bool dma_capable);
size_t port_heap_get_largest_free_size(void);
// Bytes handed out from the managed region.
extern size_t tlsf_heap_used;
