// The host programs' memory: the outer heap's region and the interpreter heap's lifecycle.
#include "ports/host/host_heap.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/port_heap.h"
#include "py/pystack.h"
#include "py/state.h"

// The largest choice is always reserved, on first use: untouched pages cost nothing.
static uint8_t *host_ram;
static size_t host_ram_size = HOST_HEAP_REGION_DEFAULT;
static void *override_start;
static void *override_end;
static bool outer_heap_ready;

static host_log_sink_t log_sink;
static void *log_ctx;

// Stack kept free below the limit: room for the error path and the sanitizers' frames.
#define HOST_STACK_MARGIN ((size_t)256 * 1024)

static void *pystack_block;
static void *heap_block;

bool host_heap_set_region_size(size_t bytes) {
    if (bytes > HOST_HEAP_REGION_MAX) {
        return false;
    }
    host_ram_size = bytes;
    return true;
}

void host_heap_set_region(void *start, void *end) {
    override_start = start;
    override_end = end;
}

void port_heap_region(void **start, void **end) {
    if (override_start != nullptr || override_end != nullptr) {
        *start = override_start;
        *end = override_end;
        return;
    }
    if (host_ram == nullptr) {
        void *p = mmap(nullptr, HOST_HEAP_REGION_MAX, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
        if (p == MAP_FAILED) {
            *start = *end = nullptr;  // no region: the outer heap uses the platform malloc alone
            return;
        }
        host_ram = (uint8_t *)p;
    }
    *start = host_ram;
    *end = host_ram + host_ram_size;
}

void host_set_platform_log(host_log_sink_t sink, void *ctx) {
    log_sink = sink;
    log_ctx = ctx;
}

void port_platform_log(const char *fmt, ...) {
    if (log_sink == nullptr) {
        return;
    }
    char buf[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    log_sink(buf, log_ctx);
}

char *host_thread_stack_top(size_t *size_out) {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return nullptr;
    }
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    if (size_out != nullptr) {
        *size_out = size;
    }
    return (char *)addr + size;
}

// A block of the requested size, else of the default size.
static void *take(size_t bytes, size_t default_bytes, size_t *got) {
    if (bytes == 0) {
        bytes = default_bytes;
    }
    void *p = port_malloc(bytes, false);
    if (p == nullptr && bytes != default_bytes) {
        bytes = default_bytes;
        p = port_malloc(bytes, false);
    }
    *got = bytes;
    return p;
}

bool host_heap_start(size_t pystack_bytes, size_t heap_bytes) {
    if (!outer_heap_ready) {
        port_heap_init();
        outer_heap_ready = true;
    }
    if (KO_STATE_THREAD(stack_top) == nullptr) {
        // The collector scans the machine stack up to its top, so a heap needs one.
        size_t size = 0;
        KO_STATE_THREAD(stack_top) = host_thread_stack_top(&size);
        if (KO_STATE_THREAD(stack_limit) == 0) {
            KO_STATE_THREAD(stack_limit) = size > 2 * HOST_STACK_MARGIN ? size - HOST_STACK_MARGIN : size / 2;
        }
    }
    size_t pystack_size;
    size_t heap_size;
    pystack_block = take(pystack_bytes, HOST_PYSTACK_DEFAULT, &pystack_size);
    if (pystack_block == nullptr) {
        return false;
    }
    heap_block = take(heap_bytes, HOST_HEAP_START_DEFAULT, &heap_size);
    if (heap_block == nullptr) {
        port_free(pystack_block);
        pystack_block = nullptr;
        return false;
    }
    ko_pystack_init(pystack_block, (uint8_t *)pystack_block + pystack_size);
    gc_init(heap_block, (uint8_t *)heap_block + heap_size);
    const char *stress = getenv("FERNWICK_GC_STRESS");
    gc_set_stress(stress != nullptr && strcmp(stress, "1") == 0);
    return true;
}

void host_heap_stop(void) {
    gc_deinit();
    port_free(heap_block);
    port_free(pystack_block);
    heap_block = nullptr;
    pystack_block = nullptr;
    ko_pystack_init(nullptr, nullptr);
}

// Lets tests start the outer heap over again with another region.
void host_heap_reinit_outer(void) {
    port_heap_init();
    outer_heap_ready = true;
}

// ---------------------------------------------------------------------------
// Root hooks: none of the board's static roots exist in the host programs. They live in
// this file because every host program that has a heap links it; they are weak so that a
// program linking a module with real roots (or a test) replaces them.

__attribute__((weak)) void port_gc_collect(void) {}
__attribute__((weak)) void background_callback_gc_collect(void) {}
__attribute__((weak)) void displayio_gc_collect(void) {}
__attribute__((weak)) void common_hal_bleio_gc_collect(void) {}
