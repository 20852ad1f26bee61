// The outer heap over the port's RAM region.
//
// Invariants: `pool` is non-null iff a pool was created over [region_start, region_end);
// a block inside that range came from the pool and its real size is counted in
// tlsf_heap_used; every other block came from the platform malloc. When the platform
// allocator itself lives inside the region, the region is left to it
// ([platform_start, platform_end)) and no pool exists.
#include "py/port_heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shared/tlsf/tlsf.h"

size_t tlsf_heap_used;

static tlsf_t pool;
static uint8_t *region_start;
static uint8_t *region_end;
static uint8_t *platform_start;
static uint8_t *platform_end;

#define MIN_REGION_BYTES (1024)
#define NO_POOL_LARGEST_FREE (65536)

static bool in_range(const void *ptr, const uint8_t *start, const uint8_t *end) {
    return (const uint8_t *)ptr >= start && (const uint8_t *)ptr < end;
}

static bool pool_owns(const void *ptr) {
    return pool != nullptr && in_range(ptr, region_start, region_end);
}

void port_heap_init(void) {
    pool = nullptr;
    tlsf_heap_used = 0;
    region_start = region_end = nullptr;
    platform_start = platform_end = nullptr;

    // Where does the platform allocator hand out memory? Only the address is kept.
    void *probe_block = malloc(32);
    volatile uintptr_t probe = (uintptr_t)probe_block;
    free(probe_block);

    void *start;
    void *end;
    port_heap_region(&start, &end);
    uint8_t *s = (uint8_t *)start;
    uint8_t *e = (uint8_t *)end;
    // As integers: a region may span more than half the address space.
    size_t size = (uintptr_t)e > (uintptr_t)s ? (size_t)((uintptr_t)e - (uintptr_t)s) : 0;
    if (size < MIN_REGION_BYTES) {
        port_platform_log("Skipping region because the linker filled it up.\n");
        return;
    }
    if (probe != 0 && probe >= (uintptr_t)s && probe < (uintptr_t)e) {
        port_platform_log("Skipping region because Zephyr malloc is within bounds\n");
        platform_start = s;
        platform_end = e;
        return;
    }
    port_platform_log("Init heap at %p - %p with size %d\n", start, end, (int)size);
    pool = tlsf_create_with_pool(s, size);
    if (pool != nullptr) {
        region_start = s;
        region_end = e;
    }
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    if (pool != nullptr) {
        void *ptr = tlsf_malloc(pool, size);
        if (ptr != nullptr) {
            tlsf_heap_used += tlsf_block_size(ptr);
            return ptr;
        }
    }
    return malloc(size);
}

void port_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    if (pool_owns(ptr)) {
        tlsf_heap_used -= tlsf_block_size(ptr);
        tlsf_free(pool, ptr);
        return;
    }
    // The platform's own blocks: inside its remembered bounds, or fallback allocations.
    free(ptr);
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (ptr == nullptr) {
        return port_malloc(size, dma_capable);
    }
    if (!pool_owns(ptr)) {
        return realloc(ptr, size);
    }
    if (size == 0) {
        port_free(ptr);
        return nullptr;
    }
    size_t old_size = tlsf_block_size(ptr);
    void *moved = tlsf_realloc(pool, ptr, size);
    if (moved != nullptr) {
        tlsf_heap_used = tlsf_heap_used - old_size + tlsf_block_size(moved);
        return moved;
    }
    // The pool is short: fall back to the platform allocator as port_malloc does.
    moved = malloc(size);
    if (moved == nullptr) {
        return nullptr;
    }
    memcpy(moved, ptr, old_size < size ? old_size : size);
    port_free(ptr);
    return moved;
}

size_t port_heap_get_largest_free_size(void) {
    if (pool == nullptr) {
        return NO_POOL_LARGEST_FREE;
    }
    return tlsf_largest_request(pool);
}
