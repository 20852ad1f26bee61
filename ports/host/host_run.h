// Starting and stopping an interpreter in the host programs (korrin, kor-cross and the unit
// tests): the outer heap, the interpreter heap and Python stack, the machine-stack limits and
// the runtime, in the order the board's run cycle takes them.
#pragma once

#include <cstddef>

// Records the calling thread's stack top for the collector and the stack checks, and a limit
// that leaves room below the deepest check for the native code that runs there (an eighth of
// the stack's size, at least 1 KiB; sanitized builds have large frames).
void host_set_stack_limits(void);

// Starts an interpreter: the outer heap over a region of region_bytes (0: the largest a host
// program may have), an interpreter heap and Python stack of the given sizes (0: the board's),
// the stack limits and the runtime (ko_init). Returns false, after printing
// "<program>: ..." to stderr, when the region is too large or the heap cannot be had.
bool host_interpreter_start(const char *program, size_t region_bytes, size_t pystack_bytes, size_t heap_bytes);
// Takes the interpreter down again: the runtime, the run-time interned strings and the heap;
// standard output is flushed.
void host_interpreter_stop(void);

// Runs fn(ctx) under a non-local-exit handler. Returns 0, or 1 after printing the exception
// it raised (with its traceback) to stderr.
int host_run_protected(void (*fn)(void *ctx), void *ctx);
