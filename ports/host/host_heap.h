// The host programs' memory: a reserved range of address space standing in for the board's
// free RAM region (the outer heap), the platform log, and starting and stopping an
// interpreter heap.
#pragma once

#include <cstddef>

// The board's region is 0x2003c400..0x20080000; HOST_HEAP_REGION_MAX is the most a host
// program may choose (address space reserved once; pages cost memory only when the heap first
// touches them), which is what korrin lets its heap grow into by default.
#define HOST_HEAP_REGION_DEFAULT ((size_t)0x43c00)
#define HOST_HEAP_REGION_MAX ((size_t)512 * 1024 * 1024)
// The board's Python stack and first heap area (the FERNWICK_PYSTACK_SIZE and
// FERNWICK_HEAP_START_SIZE defaults).
#define HOST_PYSTACK_DEFAULT ((size_t)2048)
#define HOST_HEAP_START_DEFAULT ((size_t)8192)

// Chooses the size of the outer heap's region (taken at the next port_heap_init). False,
// with nothing changed, if bytes is above HOST_HEAP_REGION_MAX.
bool host_heap_set_region_size(size_t bytes);
// Makes [start, end) the region instead of the static array (tests); NULLs restore it.
void host_heap_set_region(void *start, void *end);

// Receives each platform-log message; NULL (the default) discards them.
typedef void (*host_log_sink_t)(const char *text, void *ctx);
void host_set_platform_log(host_log_sink_t sink, void *ctx);

// Starts an interpreter heap: the outer heap on first use, a Python stack and a first area
// from port_malloc (0 chooses the defaults 2048 and 8192; a size that cannot be had falls
// back to the default), then ko_pystack_init and gc_init. If no stack top is recorded yet
// (a program that did not set up the stack limits), records the thread's own, with a stack
// limit that leaves a margin if none is set either. FERNWICK_GC_STRESS=1 in the environment
// turns on collecting before every allocation. False if not even the defaults can be had.
bool host_heap_start(size_t pystack_bytes, size_t heap_bytes);
// Finalises everything and returns the first area and the Python stack to the outer heap.
void host_heap_stop(void);
// Starts the outer heap over at once (tests that change the region); every block handed
// out before is forgotten.
void host_heap_reinit_outer(void);
// The top of the calling thread's machine stack and (if size is not NULL) its size.
char *host_thread_stack_top(size_t *size = nullptr);
